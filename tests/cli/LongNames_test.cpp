// Long names longer than a Linux file system takes: a FAT long name holds up to 255 UTF-16
// characters, 765 bytes in UTF-8, while NAME_MAX is 255 bytes. ls lists them whole; save
// shortens them to fit the target, keeping the extension, and tells so.
#include "volume/SaveTarget.h"
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

std::string Repeat(const std::string& Piece, int Times) {
    std::string Out;
    for (int I = 0; I < Times; ++I)
        Out += Piece;
    return Out;
}

// Whether Text is whole UTF-8 characters (no character cut).
bool WholeUtf8(const std::string& Text) {
    for (size_t I = 0; I < Text.size();) {
        const auto C = static_cast<uint8_t>(Text[I]);
        const size_t Len = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
        if (Len == 0 || I + Len > Text.size())
            return false;
        for (size_t K = 1; K < Len; ++K)
            if ((static_cast<uint8_t>(Text[I + K]) & 0xC0) != 0x80)
                return false;
        I += Len;
    }
    return true;
}

size_t Count(const std::string& Text, const std::string& Part) {
    size_t N = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++N;
    return N;
}

// Two 254-character names (754 bytes) that differ only in their last character before the
// extension, a 255-character folder name without an extension holding a file, and a short
// name beside them.
class LongNames : public ::testing::Test {
protected:
    void SetUp() override {
        FatImageBuilder B(16, 5000);
        B.AddFile(B.RootDir(), "LONG1.TXT", "first", false, NameA);
        B.AddFile(B.RootDir(), "LONG2.TXT", "second", false, NameB);
        const uint32_t Folder = B.AddDirectory(B.RootDir(), "NIGHT", false, FolderName);
        B.AddFile(Folder, "IN.TXT", "inside");
        B.AddFile(B.RootDir(), "SHORT.TXT", "short");
        Image = Dir.File("names.img");
        B.WriteFile(Image);
    }

    const std::string NameA = Repeat("字", 250) + ".txt";
    const std::string NameB = Repeat("字", 249) + "文.txt";
    const std::string FolderName = Repeat("夜", 255);
    TempDir Dir;
    std::string Image;
};

TEST_F(LongNames, ListedWhole) {
    ASSERT_EQ(754u, NameA.size()); // 254 characters
    CommandResult R = Cli({"ls", Image, "--json"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    std::set<std::string> Names;
    for (const CliEntry& E : ParseCliEntries(R.Output))
        Names.insert(E.Name);
    EXPECT_EQ((std::set<std::string>{NameA, NameB, FolderName, "SHORT.TXT"}), Names);

    R = Cli({"ls", Image});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_TRUE(Has(R.Output, " " + NameA + "\n")) << R.Output;
    // And a whole name is taken back as a path.
    R = Cli({"ls", Image, FolderName, "--json"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_TRUE(Has(R.Output, "\"name\":\"IN.TXT\"")) << R.Output;
}

// Saved under names that fit: cut at a character boundary, kept apart by a hash of the whole
// name, with their extension. The summary says so; nothing fails; a second save writes the
// same names (the replace question applies to them as to any name).
TEST_F(LongNames, SavedShortenedToFitTheTarget) {
    const std::string Out = Dir.File("out");
    CommandResult R = Cli({"save", Image, "--to", Out, "-v"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_FALSE(Has(R.Output, "File name too long")) << R.Output;
    EXPECT_FALSE(Has(R.Output, "Cannot write file")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "saved 4 files (")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "3 names too long for the target shortened to fit")) << R.Output;
    EXPECT_EQ(3u, Count(R.Output, "(name shortened to fit the target)")) << R.Output;

    const size_t Limit = SaveTarget::NameLimit(Out);
    std::map<std::string, std::string> Files; // name -> content
    std::string SavedFolder;
    for (const auto& E : fs::directory_iterator(Out)) {
        const std::string Name = E.path().filename().string();
        EXPECT_LE(Name.size(), Limit) << Name;
        EXPECT_TRUE(WholeUtf8(Name)) << Name;
        if (E.is_directory())
            SavedFolder = Name;
        else
            Files[Name] = ReadLocal(E.path());
    }
    ASSERT_EQ(3u, Files.size());
    EXPECT_EQ("short", Files["SHORT.TXT"]);
    std::set<std::string> Contents;
    for (const auto& [Name, Content] : Files) {
        if (Name == "SHORT.TXT")
            continue;
        EXPECT_EQ(0u, Name.rfind(Repeat("字", 60), 0)) << Name;
        EXPECT_EQ(".txt", Name.substr(Name.size() - 4)) << Name;
        Contents.insert(Content);
    }
    EXPECT_EQ((std::set<std::string>{"first", "second"}), Contents);
    EXPECT_EQ(0u, SavedFolder.rfind(Repeat("夜", 60), 0)) << SavedFolder;
    EXPECT_EQ("inside", ReadLocal(fs::path(Out) / SavedFolder / "IN.TXT"));

    // Again, replacing: the same names, nothing added.
    R = Cli({"save", Image, "--to", Out, "--replace", "all", "--json"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_EQ(2u, Count(R.Output, "\"name_shortened\":true")) << R.Output;
    size_t Entries = 0;
    for (const auto& E : fs::directory_iterator(Out))
        Entries += E.exists();
    EXPECT_EQ(4u, Entries);
}

} // namespace

// The shortened name: within the limit, whole characters, the extension kept, the same name
// shortened alike, two names that begin alike kept apart.
TEST(SaveTargetNames, FitNameKeepsTheExtensionAndTellsNamesApart) {
    const std::string Cjk = Repeat("字", 250) + ".txt";
    const std::string Cjk2 = Repeat("字", 249) + "文.txt";
    struct Case {
        std::string Name;
        size_t Limit;
        std::string Ends; // what the result ends with
    } Cases[] = {
        {Cjk, 255, ".txt"},
        {Repeat("n", 300) + ".jpeg", 255, ".jpeg"},
        {Repeat("é", 200), 255, ""},                 // no extension
        {"a." + Repeat("x", 400), 255, ""},          // an extension too long to keep whole
        {".hidden" + Repeat("h", 300), 255, ""},     // a leading dot is no extension
        {Cjk, 40, ".txt"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name.substr(0, 12) + " / " + std::to_string(C.Limit));
        const std::string Fit = SaveTarget::FitName(C.Name, C.Limit);
        EXPECT_LE(Fit.size(), C.Limit);
        EXPECT_GE(Fit.size(), C.Limit - 3) << "cut no more than one character short";
        EXPECT_TRUE(WholeUtf8(Fit)) << Fit;
        EXPECT_EQ(C.Ends, Fit.substr(Fit.size() - C.Ends.size()));
        EXPECT_EQ(C.Name.substr(0, 1), Fit.substr(0, 1));
        EXPECT_NE(std::string::npos, Fit.find('~'));
        EXPECT_EQ(Fit, SaveTarget::FitName(C.Name, C.Limit));
    }
    EXPECT_NE(SaveTarget::FitName(Cjk, 255), SaveTarget::FitName(Cjk2, 255));
    // A name that fits stays as it is.
    EXPECT_EQ("IMG_0001.JPG", SaveTarget::FitName("IMG_0001.JPG", 255));
    EXPECT_EQ(Repeat("a", 255), SaveTarget::FitName(Repeat("a", 255), 255));
}
