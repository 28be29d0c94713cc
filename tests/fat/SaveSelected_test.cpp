// Saving what the file list selects: images made by mkfs.fat and mtools (live, fragmented and
// deleted files, folder trees), the replace prompts, cleaned target names, empty files,
// cancellation, write failures, modification times, and the FAT choice offered.
#include "ui/FolderChooser.h"
#include "ui/ListView.h"
#include "volume/SaveReport.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATStream.h"
#include "fat/TFATdrive.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "tests/fat/SelectionFakes.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

class FakeChooser : public FolderChooser {
public:
    bool Answer = true;
    int Choice = -1; // -1 keeps the preselected entry
    std::string Target;
    std::vector<std::string> Offered;
    int Preselected = -2;
    bool Execute() override {
        Offered = ComboBoxFAT.Items;
        Preselected = ComboBoxFAT.ItemIndex;
        if (!Answer)
            return false;
        FatChoice = static_cast<uint8_t>(Choice >= 0 ? Choice : ComboBoxFAT.ItemIndex);
        Folder = Target;
        return true;
    }
};

std::string Pattern(size_t Bytes, uint8_t Seed) {
    std::string S(Bytes, '\0');
    for (size_t I = 0; I < Bytes; ++I)
        S[I] = static_cast<char>(I * 31 + I / 509 + Seed);
    return S;
}

void WriteLocal(const std::string& Path, const std::string& Content) {
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Content;
}

// Every entry under Root: relative path -> content, or "<dir>" for a folder.
std::map<std::string, std::string> Tree(const fs::path& Root) {
    std::map<std::string, std::string> M;
    for (auto& E : fs::recursive_directory_iterator(Root)) {
        std::string Rel = fs::relative(E.path(), Root).string();
        M[Rel] = E.is_directory() ? "<dir>" : ReadLocal(E.path());
    }
    return M;
}

std::set<std::string> Paths(const fs::path& Root) {
    std::set<std::string> S;
    for (auto& E : fs::recursive_directory_iterator(Root))
        S.insert(fs::relative(E.path(), Root).string());
    return S;
}

// Marks the FSInfo's next-free hint unknown, so that the next copy by mtools allocates from
// the first free cluster (as it does on FAT12 and FAT16) and fills a gap.
void ForgetNextFreeHint(const std::string& Image) {
    std::fstream F(Image, std::ios::in | std::ios::out | std::ios::binary);
    const char Unknown[4] = {'\xff', '\xff', '\xff', '\xff'};
    F.seekp(512 + 492);
    F.write(Unknown, 4);
}

TFATDirectory& Category(TFATdrive& D, bool Deleted) {
    auto* C = static_cast<TFATDirectory*>(Deleted ? D.DeletedFiles.get() : D.AllFiles.get());
    if (!C->Children)
        C->ReadDirectory(Deleted, true);
    return *C;
}

TNode* Child(TCustomDirectory& Dir, const std::string& Name) {
    for (auto& N : *Dir.Children) {
        if (auto* F = dynamic_cast<TCustomFile*>(N.get()); F && F->Name == Name)
            return N.get();
        if (auto* D = dynamic_cast<TCustomDirectory*>(N.get()); D && D->Name == Name)
            return N.get();
    }
    return nullptr;
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSectorTables();
        Target = Dir.Path() / "out";
        fs::create_directory(Target);
        Chooser.Target = Target.string();
    }
    void TearDown() override {
        SetMessagePump(nullptr);
        Volume.reset();
        ResetSectorTables();
    }
    TFATdrive& Open(const std::string& Path) {
        Volume = std::make_unique<ImageVolume>(Path);
        EXPECT_TRUE(Volume->Mounted);
        return *Volume->Drive;
    }
    TFATdrive& Open(const FatImageBuilder& B) {
        B.WriteFile(Dir.File("built.img"));
        return Open(Dir.File("built.img"));
    }
    // Selects every entry of a category's root and saves it.
    void SaveAll(TFATdrive& D, bool Deleted) {
        FakeList List;
        for (auto& N : *Category(D, Deleted).Children)
            List.Select(N.get());
        D.SaveSelected(List, Chooser, Progress);
    }
    void Save(TFATdrive& D, const std::vector<TNode*>& Nodes) {
        FakeList List;
        for (TNode* N : Nodes)
            List.Select(N);
        D.SaveSelected(List, Chooser, Progress);
    }

    TempDir Dir;
    fs::path Target;
    ScriptedMessageBox Boxes;
    FakeChooser Chooser;
    TStatusDialog Progress;
    std::unique_ptr<ImageVolume> Volume;
};

struct RealCase {
    int FatType;
    uint64_t SizeKiB;
    int SectorsPerCluster;
};

class RealImageSave : public SaveTest, public ::testing::WithParamInterface<RealCase> {};

// Every live file of an mkfs.fat image filled by mtools saves byte-identical following FAT
// copy 1 (a fragmented file included), folders come back as a tree under their display
// names, and the files that mtools deleted while their clusters stayed contiguous save
// byte-identical from the "Deleted files" view with consecutive clusters.
TEST_P(RealImageSave, LiveAndDeletedFilesSaveByteIdentical) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    const RealCase C = GetParam();
    MkfsOptions O;
    O.FatType = C.FatType;
    O.SizeKiB = C.SizeKiB;
    O.SectorsPerCluster = C.SectorsPerCluster;
    RealImage Img = RealImage::Create(Dir.File("real.img"), O);

    std::map<std::string, std::string> Live = {
        {"Empty file.txt", ""},
        {"ONE.BIN", Pattern(1, 1)},
        {"Sector exact.bin", Pattern(512, 2)},
        {"Sector plus one.bin", Pattern(513, 3)},
        {"Photos/Holiday photo 1.jpg", Pattern(70000, 4)},
        {"Photos/Deeper/notes about it.txt", Pattern(3000, 5)},
        {"Photos/Deeper/Chunk multiple.dat", Pattern(131072, 6)},
    };
    Img.Mmd("Photos/Deeper");
    for (auto& [Path, Content] : Live)
        Img.PutFile(Path, Content);
    // A fragmented file: a gap is freed between two files and a larger file is copied.
    Img.PutFile("Gap filler.bin", Pattern(5000, 7));
    Img.PutFile("After gap.bin", Pattern(600, 8));
    Img.Mdel("Gap filler.bin");
    if (C.FatType == 32)
        ForgetNextFreeHint(Img.Path());
    const std::string Fragmented = Pattern(40000, 9);
    Img.PutFile("Fragmented file.bin", Fragmented);
    Live["Fragmented file.bin"] = Fragmented;
    Live["After gap.bin"] = Pattern(600, 8);
    // Files deleted while their clusters stay contiguous and unused.
    const std::string Gone1 = Pattern(9000, 10), Gone2 = Pattern(1500, 11);
    Img.PutFile("Deleted report.doc", Gone1);
    Img.PutFile("Photos/Deleted picture.jpg", Gone2);
    Img.Mdel("Deleted report.doc");
    Img.Mdel("Photos/Deleted picture.jpg");

    TFATdrive& D = Open(Img.Path());
    ASSERT_EQ(D.FATCopy, 1);
    // The premise: the fragmented file's chain does jump.
    auto* Frag = dynamic_cast<TFATFile*>(Child(Category(D, false), "Fragmented file.bin"));
    ASSERT_NE(Frag, nullptr);
    bool Jumps = false;
    for (uint32_t Cl = Frag->FirstCluster, N = 0; N < 1000 && !D.IsEndOfChain(D.GetFAT(Cl, 0)); ++N) {
        uint32_t Next = D.GetFAT(Cl, 0);
        Jumps |= Next != Cl + 1;
        Cl = Next;
    }
    ASSERT_TRUE(Jumps);

    SaveAll(D, false);
    EXPECT_EQ(Chooser.Preselected, 1);
    std::map<std::string, std::string> Expected = Live;
    Expected["Photos"] = Expected["Photos/Deeper"] = "<dir>";
    EXPECT_EQ(Tree(Target), Expected);
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front();
    EXPECT_FALSE(Progress.Visible());
    EXPECT_EQ(Progress.Caption(), "Save...");

    // The deleted view: folders are walked, only deleted files are saved.
    fs::remove_all(Target);
    fs::create_directory(Target);
    SaveAll(D, true);
    EXPECT_EQ(Chooser.Preselected, 0);
    EXPECT_EQ(ReadLocal(Target / "Deleted report.doc"), Gone1);
    EXPECT_EQ(ReadLocal(Target / "Photos/Deleted picture.jpg"), Gone2);
    EXPECT_FALSE(fs::exists(Target / "ONE.BIN"));
    EXPECT_FALSE(fs::exists(Target / "Photos/Holiday photo 1.jpg"));
    EXPECT_TRUE(fs::is_directory(Target / "Photos/Deeper"));
}

INSTANTIATE_TEST_SUITE_P(Types, RealImageSave,
                         ::testing::Values(RealCase{12, 1440, 0}, RealCase{16, 16384, 4},
                                           RealCase{32, 40000, 1}),
                         [](const auto& I) { return "FAT" + std::to_string(I.param.FatType); });

// The prompts for existing files: "No" skips the file, "All" replaces it and every later one
// without asking.
TEST_F(SaveTest, FilePromptNoSkipsAllStopsAsking) {
    FatImageBuilder B(16, 5000);
    for (const char* N : {"A.TXT", "B.TXT", "C.TXT"})
        B.AddFile(B.RootDir(), N, std::string("new ") + N);
    TFATdrive& D = Open(B);
    for (const char* N : {"A.TXT", "B.TXT", "C.TXT"})
        WriteLocal((Target / N).string(), "old");
    Boxes.Answers = {MessageResult::No, MessageResult::All};
    SaveAll(D, false);
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[0], "Confirm|There is a file with the same name in the folder: '" + (Target / "A.TXT").string() +
                                  "'.\r\rDo you want to replace this file?");
    EXPECT_EQ(Boxes.Icons[0], MessageIcon::Question);
    EXPECT_EQ(ReadLocal(Target / "A.TXT"), "old");
    EXPECT_EQ(ReadLocal(Target / "B.TXT"), "new B.TXT");
    EXPECT_EQ(ReadLocal(Target / "C.TXT"), "new C.TXT");
}

// The folder prompt: "Yes" replaces every existing file for the rest of the save without a
// question; "No" stops the whole save; "All" also stops the questions for folders.
TEST_F(SaveTest, FolderPromptYesNoAll) {
    FatImageBuilder B(16, 5000);
    uint32_t D1 = B.AddDirectory(B.RootDir(), "DIR1");
    B.AddFile(D1, "IN1.TXT", "new in1");
    uint32_t D2 = B.AddDirectory(B.RootDir(), "DIR2");
    B.AddFile(D2, "IN2.TXT", "new in2");
    B.AddFile(B.RootDir(), "TOP.TXT", "new top");
    TFATdrive& D = Open(B);
    auto Prepare = [&] {
        fs::remove_all(Target);
        WriteLocal((Target / "DIR1/IN1.TXT").string(), "old");
        WriteLocal((Target / "DIR2/IN2.TXT").string(), "old");
        WriteLocal((Target / "TOP.TXT").string(), "old");
    };

    Prepare();
    Boxes.Answers = {MessageResult::Yes, MessageResult::No};
    SaveAll(D, false);
    ASSERT_EQ(Boxes.Shown.size(), 2u); // DIR1, DIR2; no file questions after "Yes"
    EXPECT_EQ(Boxes.Shown[0], "Confirm|There is a folder with the same name: 'DIR1'.\r\rDo you want to replace the files in it?");
    EXPECT_EQ(ReadLocal(Target / "DIR1/IN1.TXT"), "new in1");
    // "No" on DIR2 stopped everything: neither DIR2's file nor TOP.TXT was written.
    EXPECT_EQ(ReadLocal(Target / "DIR2/IN2.TXT"), "old");
    EXPECT_EQ(ReadLocal(Target / "TOP.TXT"), "old");

    Prepare();
    Boxes.Shown.clear();
    Boxes.Answers = {MessageResult::All};
    SaveAll(D, false);
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(ReadLocal(Target / "DIR2/IN2.TXT"), "new in2");
    EXPECT_EQ(ReadLocal(Target / "TOP.TXT"), "new top");
}

// Names read from a volume never reach outside the chosen folder: "/" becomes "_", "." and
// ".." get "_" appended, for files and folders alike.
TEST_F(SaveTest, HostileNamesStayInsideTheTarget) {
    FatImageBuilder B(16, 5000);
    uint32_t Sub = B.AddDirectory(B.RootDir(), "UP", false, "../up");
    B.AddFile(Sub, "INNER.TXT", "inner", false, "../outside.txt");
    B.AddFile(B.RootDir(), "DOTDOT.TXT", "escape attempt", false, "..");
    B.AddFile(B.RootDir(), "DOT.TXT", "dot", false, ".");
    B.AddFile(B.RootDir(), "SLASH.TXT", "slash", false, "../../etc/evil");
    TFATdrive& D = Open(B);
    const auto Before = Paths(Dir.Path());
    SaveAll(D, false);
    const std::map<std::string, std::string> Expected = {
        {".._up", "<dir>"}, {".._up/.._outside.txt", "inner"}, {".._", "escape attempt"},
        {"._", "dot"},      {".._.._etc_evil", "slash"},
    };
    EXPECT_EQ(Tree(Target), Expected);
    EXPECT_TRUE(Boxes.Shown.empty());
    // Nothing appeared anywhere else.
    auto After = Paths(Dir.Path());
    for (auto& P : After)
        EXPECT_TRUE(P.rfind("out", 0) == 0 || Before.count(P)) << P;
    EXPECT_FALSE(fs::exists(Dir.Path() / "outside.txt"));
    EXPECT_FALSE(fs::exists("/etc/evil"));
}

// A symbolic link in the target folder with the name of a saved folder is not a folder that
// was made: nothing is written through it, not even into folders that already stand where
// it points. Its files and folders fail as target errors, and the save goes on.
TEST_F(SaveTest, LinkInTheTargetIsNeverWrittenThrough) {
    FatImageBuilder B(16, 5000);
    uint32_t D1 = B.AddDirectory(B.RootDir(), "DIR1");
    B.AddFile(D1, "IN1.TXT", "new in1");
    uint32_t Sub = B.AddDirectory(D1, "SUB");
    B.AddFile(Sub, "DEEP.TXT", "new deep");
    B.AddFile(B.RootDir(), "TOP.TXT", "new top");
    TFATdrive& D = Open(B);
    const fs::path Elsewhere = Dir.Path() / "elsewhere";
    WriteLocal((Elsewhere / "IN1.TXT").string(), "old in1");
    WriteLocal((Elsewhere / "SUB/DEEP.TXT").string(), "old deep");
    fs::create_directory_symlink(Elsewhere, Target / "DIR1");
    const auto Before = Tree(Elsewhere);

    Boxes.Answers = {MessageResult::All, MessageResult::All, MessageResult::All, MessageResult::All};
    SaveAll(D, false);
    EXPECT_EQ(Tree(Elsewhere), Before);
    EXPECT_EQ(ReadLocal(Target / "TOP.TXT"), "new top");
    const std::string T = Target.string();
    EXPECT_EQ(Boxes.Shown, (std::vector<std::string>{
                               "Warning|Cannot create folder: " + T + "/DIR1!",
                               "Warning|Cannot write file: " + T + "/DIR1/IN1.TXT!",
                               "Warning|Cannot create folder: " + T + "/DIR1/SUB!",
                               "Warning|Cannot write file: " + T + "/DIR1/SUB/DEEP.TXT!",
                           }));
    // Each box carries the reason: the link stands at the folder's name, and nothing is
    // made inside a folder that could not be made.
    EXPECT_EQ(Boxes.Details, (std::vector<std::string>{"File exists", "Not a directory",
                                                       "Not a directory", "Not a directory"}));
    EXPECT_TRUE(fs::is_symlink(Target / "DIR1"));
}

// Damaged folder trees are saved in bounded time and stack: folders nested thousands deep
// stop at the longest path the system can make (one message), a folder that links back to
// its parent is made but not entered again, and folders that share their clusters level
// after level are entered once each instead of once per path to them.
TEST_F(SaveTest, DamagedFolderTreesAreSavedInBoundedTime) {
    const uint32_t Depth = 5000;
    FatImageBuilder B(16, Depth + 200);
    uint32_t Parent = B.AddDirectory(B.RootDir(), "DEEP");
    for (uint32_t I = 0; I < Depth; ++I)
        Parent = B.AddDirectory(Parent, "D");
    uint32_t Loop = B.AddDirectory(B.RootDir(), "LOOP");
    B.AddFile(Loop, "IN.TXT", "in loop");
    B.AddRecord(Loop, FatImageBuilder::ShortEntry("BACK", AttrDirectory, Loop, 0));
    // Sixteen levels, each holding two folders that point at the same next level: 2^16 paths.
    uint32_t Level = B.AddDirectory(B.RootDir(), "SHARED");
    for (int I = 0; I < 16; ++I) {
        uint32_t Next = B.AddDirectory(Level, "A");
        B.AddRecord(Level, FatImageBuilder::ShortEntry("B", AttrDirectory, Next, 0));
        Level = Next;
    }
    B.AddFile(Level, "END.TXT", "end");
    B.AddFile(B.RootDir(), "LAST.TXT", "last");
    TFATdrive& D = Open(B);
    SaveAll(D, false);

    EXPECT_EQ(ReadLocal(Target / "LAST.TXT"), "last");
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].rfind("Warning|Cannot create folder: " + (Target / "DEEP/D/D/").string(), 0), 0u);
    EXPECT_EQ(ReadLocal(Target / "LOOP/IN.TXT"), "in loop");
    EXPECT_TRUE(fs::is_directory(Target / "LOOP/BACK"));
    EXPECT_TRUE(fs::is_empty(Target / "LOOP/BACK"));
    fs::path Path = Target / "SHARED";
    for (int I = 0; I < 16; ++I) {
        EXPECT_TRUE(fs::is_empty(Path / "B")) << Path;
        Path /= "A";
    }
    EXPECT_EQ(ReadLocal(Path / "END.TXT"), "end");
}

// An empty file is saved as an empty file; a file's and a folder's modification time is the
// entry's write date and time; an entry without a date keeps the time of saving.
TEST_F(SaveTest, EmptyFileAndModificationTimes) {
    FatImageBuilder B(12, 2000);
    const uint16_t T = FatImageBuilder::FatTime(10, 20, 30), Dt = FatImageBuilder::FatDate(2019, 6, 15);
    B.AddFile(B.RootDir(), "EMPTY.TXT", "", false, "", T, Dt);
    B.AddFile(B.RootDir(), "DATED.TXT", "dated", false, "", T, Dt);
    B.AddFile(B.RootDir(), "NODATE.TXT", "no date");
    uint32_t Sub = B.AddDirectory(B.RootDir(), "FOLDER");
    B.AddFile(Sub, "X.TXT", "x");
    TFATdrive& D = Open(B);
    // The folder's own entry carries a date.
    auto* Folder = dynamic_cast<TFATDirectory*>(Child(Category(D, false), "FOLDER"));
    ASSERT_NE(Folder, nullptr);
    Folder->Date = Dt;
    Folder->Time = FatImageBuilder::FatTime(8, 0, 0);
    const time_t Start = time(nullptr);
    SaveAll(D, false);

    ASSERT_TRUE(fs::exists(Target / "EMPTY.TXT"));
    EXPECT_EQ(fs::file_size(Target / "EMPTY.TXT"), 0u);
    std::tm Want{};
    Want.tm_year = 119;
    Want.tm_mon = 5;
    Want.tm_mday = 15;
    Want.tm_hour = 10;
    Want.tm_min = 20;
    Want.tm_sec = 30;
    Want.tm_isdst = -1;
    const time_t Expected = mktime(&Want);
    struct stat St;
    ASSERT_EQ(stat((Target / "DATED.TXT").c_str(), &St), 0);
    EXPECT_EQ(St.st_mtime, Expected);
    ASSERT_EQ(stat((Target / "EMPTY.TXT").c_str(), &St), 0);
    EXPECT_EQ(St.st_mtime, Expected);
    ASSERT_EQ(stat((Target / "NODATE.TXT").c_str(), &St), 0);
    EXPECT_GE(St.st_mtime, Start - 1);
    ASSERT_EQ(stat((Target / "FOLDER").c_str(), &St), 0);
    EXPECT_EQ(St.st_mtime, Expected - (2 * 3600 + 20 * 60 + 30));
}

// Cancel while a large file is copied: that file is removed and nothing further is saved.
TEST_F(SaveTest, CancelRemovesThePartialFileAndStops) {
    FatImageBuilder B(16, 5000, 4);
    B.AddFile(B.RootDir(), "BIG.BIN", Pattern(1 << 20, 1));
    B.AddFile(B.RootDir(), "NEXT.BIN", Pattern(100, 2));
    TFATdrive& D = Open(B);
    uint32_t Tick = 1;
    Progress.SetClock([&] { return Tick += 10; });
    bool SawPartial = false;
    SetMessagePump([&] {
        if (Progress.ProgressCount() >= 3 * 65536) {
            // (The save pumps once more after the cancel, before writing out what it kept.)
            SawPartial = SawPartial || (fs::exists(Target / "BIG.BIN") && fs::file_size(Target / "BIG.BIN") > 0);
            Progress.CancelBtnClick();
        }
    });
    SaveAll(D, false);
    EXPECT_TRUE(SawPartial);
    EXPECT_TRUE(Progress.Cancelled);
    EXPECT_FALSE(fs::exists(Target / "BIG.BIN"));
    EXPECT_FALSE(fs::exists(Target / "NEXT.BIN"));
    EXPECT_LT(Progress.ProgressCount(), 1u << 20);
}

// A file the target refuses is reported once, leaves nothing behind, and the save goes on:
// a folder in the way of the name, and a write that fails half way (the file-size limit).
TEST_F(SaveTest, WriteFailuresAreReportedAndLeaveNoPartialFile) {
    FatImageBuilder B(16, 5000, 4);
    B.AddFile(B.RootDir(), "BLOCKED.TXT", "blocked");
    B.AddFile(B.RootDir(), "LARGE.BIN", Pattern(300000, 3));
    B.AddFile(B.RootDir(), "SMALL.TXT", "small");
    TFATdrive& D = Open(B);
    fs::create_directory(Target / "BLOCKED.TXT");

    struct rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    auto OldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = {100000, Old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &Small);
    SaveAll(D, false);
    setrlimit(RLIMIT_FSIZE, &Old);
    signal(SIGXFSZ, OldHandler);

    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[0], "Warning|Cannot write file: " + (Target / "BLOCKED.TXT").string() + "!");
    EXPECT_EQ(Boxes.Shown[1], "Warning|Cannot write file: " + (Target / "LARGE.BIN").string() + "!");
    EXPECT_EQ(Boxes.Icons[1], MessageIcon::Warning);
    EXPECT_EQ(Boxes.Details, (std::vector<std::string>{"Is a directory", "File too large"}));
    EXPECT_TRUE(fs::is_directory(Target / "BLOCKED.TXT"));
    EXPECT_FALSE(fs::exists(Target / "LARGE.BIN"));
    EXPECT_EQ(ReadLocal(Target / "SMALL.TXT"), "small");
}

// What a front end hears of each file: written (with its bytes), skipped at the prompt, or
// refused by the target (with errno).
class RecordingReport : public SaveReport {
public:
    void Saved(const TNode&, const std::string& Target, uint64_t Bytes, SaveOutcome Outcome,
               int Error) override {
        Lines.push_back(fs::path(Target).filename().string() + " " + std::to_string(Bytes) + " " +
                        std::to_string(static_cast<int>(Outcome)) + " " + std::to_string(Error));
    }
    std::vector<std::string> Lines;
};

TEST_F(SaveTest, ReportTellsTheOutcomeOfEachFile) {
    FatImageBuilder B(16, 5000);
    B.AddFile(B.RootDir(), "BLOCKED.TXT", "blocked");
    B.AddFile(B.RootDir(), "KEPT.TXT", "new");
    B.AddFile(B.RootDir(), "FRESH.TXT", "fresh");
    TFATdrive& D = Open(B);
    RecordingReport Report;
    D.Report = &Report;
    fs::create_directory(Target / "BLOCKED.TXT");
    WriteLocal((Target / "KEPT.TXT").string(), "old");
    Boxes.Answers = {MessageResult::Ok, MessageResult::No};
    SaveAll(D, false);
    EXPECT_EQ(Report.Lines, (std::vector<std::string>{
                                "BLOCKED.TXT 0 " + std::to_string(int(SaveOutcome::TargetFailed)) + " " +
                                    std::to_string(EISDIR),
                                "KEPT.TXT 0 " + std::to_string(int(SaveOutcome::Skipped)) + " 0",
                                "FRESH.TXT 5 " + std::to_string(int(SaveOutcome::Written)) + " 0"}));
}

// Keeping both: a name that is taken, in the target or by a file saved earlier in the same
// save (two deleted files differing only in their first letter show the same name), gets the
// first free "stem (n).ext"; nothing is asked, existing folders are entered.
TEST_F(SaveTest, KeepBothWritesUnderTheFirstFreeName) {
    FatImageBuilder B(16, 5000);
    B.AddFile(B.RootDir(), "IMG_0005.JPG", "first", true);
    B.AddFile(B.RootDir(), "_MG_0005.JPG", "second", true);
    B.AddFile(B.RootDir(), "XMG_0005.JPG", "third", true);
    B.AddFile(B.RootDir(), "AREADME", "no extension", true);
    B.AddFile(B.RootDir(), "BREADME", "no extension 2", true);
    uint32_t Sub = B.AddDirectory(B.RootDir(), "DCIM");
    B.AddFile(Sub, "ONE.TXT", "inner", true);
    TFATdrive& D = Open(B);
    D.KeepBothOnSave = true;
    WriteLocal((Target / "##MG_0005 (2).JPG").string(), "was here");
    WriteLocal((Target / "DCIM/##NE.TXT").string(), "was here too");
    SaveAll(D, true);
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Tree(Target), (std::map<std::string, std::string>{
                                {"##MG_0005.JPG", "first"},
                                {"##MG_0005 (2).JPG", "was here"},
                                {"##MG_0005 (3).JPG", "second"},
                                {"##MG_0005 (4).JPG", "third"},
                                {"##README", "no extension"},
                                {"##README (2)", "no extension 2"},
                                {"DCIM", "<dir>"},
                                {"DCIM/##NE.TXT", "was here too"},
                                {"DCIM/##NE (2).TXT", "inner"}}));
}

// A target file system without room for a file stops the whole save with the message.
TEST_F(SaveTest, NotEnoughSpaceStopsTheSave) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    fs::path Small = Dir.Path() / "small";
    fs::create_directory(Small);
    if (mount("tmpfs", Small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "tmpfs mount refused";
    FatImageBuilder B(16, 5000, 4);
    B.AddFile(B.RootDir(), "FIRST.TXT", "first");
    B.AddFile(B.RootDir(), "HUGE.BIN", Pattern(1 << 20, 4));
    B.AddFile(B.RootDir(), "LAST.TXT", "last");
    TFATdrive& D = Open(B);
    Chooser.Target = Small.string();
    SaveAll(D, false);
    std::map<std::string, std::string> Saved = Tree(Small);
    umount(Small.c_str());
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0], "Error|Cannot save file HUGE.BIN: not enough space on " + Small.string() + ".");
    EXPECT_EQ(Boxes.Icons[0], MessageIcon::Error);
    ASSERT_EQ(Boxes.Details.size(), 1u);
    EXPECT_EQ(Boxes.Details[0].rfind("1048576 bytes are needed, ", 0), 0u) << Boxes.Details[0];
    EXPECT_EQ(Saved, (std::map<std::string, std::string>{{"FIRST.TXT", "first"}}));
}

// The FAT list offers consecutive clusters, each FAT copy and free clusters only; the deleted
// and the lost view preselect consecutive clusters, the live view the mounted FAT copy; a
// deleted or lost file is read as chosen, a live file along its chain whatever the choice;
// Cancel saves nothing.
TEST_F(SaveTest, FatChoiceOfferedAndFollowed) {
    FatImageBuilder B(16, 5000);
    const std::string C10 = Pattern(512, 1), C11 = Pattern(512, 2), C12 = Pattern(512, 4),
                      C20 = Pattern(512, 3);
    B.WriteData(10, C10 + C11 + C12);
    B.WriteData(20, C20);
    B.SetChain({10, 20});
    B.SetChain({11}); // another file's cluster: free-cluster reading passes over it
    B.AddRecord(B.RootDir(), FatImageBuilder::ShortEntry("CHAIN.BIN", AttrArchive, 10, 1024));
    DirRecord Gone = FatImageBuilder::ShortEntry("GONE.BIN", AttrArchive, 10, 1024);
    FatImageBuilder::MarkDeleted(Gone);
    B.AddRecord(B.RootDir(), Gone);
    TFATdrive& D = Open(B);
    TNode* File = Child(Category(D, false), "CHAIN.BIN");
    ASSERT_NE(File, nullptr);

    Chooser.Answer = false;
    Save(D, {File});
    EXPECT_EQ(Chooser.Offered,
              (std::vector<std::string>{"no FAT (consecutive)", "FAT 1", "FAT 2", "free clusters only"}));
    EXPECT_EQ(Chooser.Preselected, 1);
    EXPECT_FALSE(fs::exists(Target / "CHAIN.BIN"));

    Chooser.Answer = true;
    Save(D, {File});
    EXPECT_EQ(ReadLocal(Target / "CHAIN.BIN"), C10 + C20);
    Chooser.Choice = 0;
    Save(D, {File}); // replaces: the first button answers the prompt
    EXPECT_EQ(ReadLocal(Target / "CHAIN.BIN"), C10 + C20);
    Chooser.Choice = 3;
    Save(D, {File});
    EXPECT_EQ(ReadLocal(Target / "CHAIN.BIN"), C10 + C20);

    TNode* Deleted = Child(Category(D, true), "\xE5ONE.BIN");
    ASSERT_NE(Deleted, nullptr);
    for (auto [Choice, Expected] : {std::pair{0, C10 + C11}, std::pair{1, C10 + C20}, std::pair{3, C10 + C12}}) {
        Chooser.Choice = Choice;
        Save(D, {Deleted});
        EXPECT_EQ(ReadLocal(Target / "##ONE.BIN"), Expected) << Choice;
    }

    // A lost file under "Lost files": consecutive clusters preselected.
    auto Lost = std::make_unique<TFATFile>();
    Lost->Name = "FILE0001.BIN";
    Lost->Kind = 2;
    Lost->FirstCluster = 10;
    Lost->Size = 1024;
    Lost->Drive = &D;
    Lost->Parent = D.LostFiles.get();
    TNode* LostNode = Lost.get();
    D.LostFiles->Children->push_back(std::move(Lost));
    Chooser.Choice = -1;
    Save(D, {LostNode});
    EXPECT_EQ(Chooser.Preselected, 0);
    EXPECT_EQ(ReadLocal(Target / "FILE0001.BIN"), C10 + C11);
}

// Offset in the image of the first directory record whose 11 name bytes are Name11.
size_t RecordOffset(const std::string& Image, const std::string& Name11) {
    std::string Bytes = ReadLocal(Image);
    for (size_t At = 0; (At = Bytes.find(Name11, At)) != std::string::npos; ++At)
        if (At % 32 == 0)
            return At;
    return std::string::npos;
}

// Short names saved as the kernel, mtools and fls show them: mtools writes readme.txt as the
// stored bytes README TXT with the case bits, and ÕX.TXT (Õ is 0xE5 in mtools' code page 850)
// as 0x05 X TXT. Names of up to 255 characters are saved whole.
TEST_F(SaveTest, ShortNamesAndLongestNamesSaveAsMtoolsWroteThem) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    MkfsOptions O;
    O.FatType = 12;
    O.SizeKiB = 1440;
    RealImage Img = RealImage::Create(Dir.File("names.img"), O);
    const std::string L255 = std::string(251, 'n') + ".txt";
    for (const std::string& N : {std::string("readme.txt"), std::string("lower.TXT"), std::string("README.md"), L255})
        Img.PutFile(N, "content of " + N.substr(0, 10));
    Img.PutFile("gone.txt", "gone");
    WriteLocal(Dir.File("local/q"), "escaped");
    CommandResult R = RunCommand({"mcopy", "-i", Img.Path(), Dir.File("local/q"), "::/\xC3\x95X.TXT"},
                                 {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    Img.Mdel("gone.txt"); // last, so that no later copy takes its record
    // The premises: the case bits, and the escape as the first stored byte.
    size_t Readme = RecordOffset(Img.Path(), "README  TXT");
    ASSERT_NE(std::string::npos, Readme);
    ASSERT_EQ(0x18, uint8_t(ReadLocal(Img.Path())[Readme + 12]));
    ASSERT_NE(std::string::npos, RecordOffset(Img.Path(), "\x05X      TXT"));

    TFATdrive& D = Open(Img.Path());
    SaveAll(D, false);
    EXPECT_EQ(Paths(Target), (std::set<std::string>{"readme.txt", "lower.TXT", "README.md", "\xE5X.TXT", L255}));
    EXPECT_EQ(ReadLocal(Target / "\xE5X.TXT"), "escaped");
    EXPECT_EQ(ReadLocal(Target / L255), "content of " + L255.substr(0, 10));
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front();

    fs::remove_all(Target);
    fs::create_directory(Target);
    SaveAll(D, true);
    EXPECT_EQ(Paths(Target), (std::set<std::string>{"##one.txt"}));
    EXPECT_EQ(ReadLocal(Target / "##one.txt"), "gone");
}

// A size field larger than the volume (a damaged entry, or junk read as entries after a
// format) saves at most the bytes of the data area; the list keeps the stored size. The file
// size limit keeps a failing run from writing gigabytes.
TEST_F(SaveTest, SizeFieldsBeyondTheVolumeSaveAtMostTheDataArea) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    MkfsOptions O;
    O.FatType = 12;
    O.SizeKiB = 4096;
    RealImage Img = RealImage::Create(Dir.File("size.img"), O);
    const std::string Big = Pattern(3000, 1), Gone = Pattern(2000, 2);
    Img.PutFile("BIG.BIN", Big);
    Img.PutFile("GONE.BIN", Gone);
    Img.Mdel("GONE.BIN");
    const uint32_t Huge = 0xFFFFFF00;
    for (const char* Name : {"BIG     BIN", "\xE5ONE    BIN"}) {
        size_t At = RecordOffset(Img.Path(), Name);
        ASSERT_NE(std::string::npos, At) << Name;
        std::fstream F(Img.Path(), std::ios::in | std::ios::out | std::ios::binary);
        F.seekp(std::streamoff(At + 28));
        const char Field[4] = {char(Huge), char(Huge >> 8), char(Huge >> 16), char(Huge >> 24)};
        F.write(Field, 4);
    }

    TFATdrive& D = Open(Img.Path());
    const uint64_t DataArea = uint64_t(D.DataSectors) * 512;
    ASSERT_LT(DataArea, 4u << 20);
    auto* File = dynamic_cast<TFATFile*>(Child(Category(D, false), "BIG.BIN"));
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(File->Size, Huge);

    struct rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    auto OldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit Limit = {16u << 20, Old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &Limit);
    Save(D, {File});
    const uint32_t LiveTotal = Progress.MaxProgress;
    SaveAll(D, true);
    setrlimit(RLIMIT_FSIZE, &Old);
    signal(SIGXFSZ, OldHandler);

    // Each file gives what the clusters it can reach from its first cluster hold, and the
    // save's summary names both.
    auto* Deleted = dynamic_cast<TFATFile*>(Child(Category(D, true), "\xE5ONE.BIN"));
    ASSERT_NE(Deleted, nullptr);
    EXPECT_EQ(Deleted->Size, Huge);
    const uint64_t Reach = (D.LastFATCluster() - File->FirstCluster + 1) * D.BytesPerCluster;
    const uint64_t DeletedReach = (D.LastFATCluster() - Deleted->FirstCluster + 1) * D.BytesPerCluster;
    ASSERT_EQ(2u, Boxes.Shown.size());
    EXPECT_NE(std::string::npos, Boxes.Shown[0].find("BIG.BIN: its chain in FAT 1 ends after 2 of the ")) << Boxes.Shown[0];
    EXPECT_NE(std::string::npos, Boxes.Shown[1].find("##ONE.BIN: cut to " + std::to_string(DeletedReach)))
        << Boxes.Shown[1];
    EXPECT_EQ(LiveTotal, DataArea);
    ASSERT_TRUE(fs::exists(Target / "BIG.BIN"));
    EXPECT_EQ(fs::file_size(Target / "BIG.BIN"), Reach);
    EXPECT_EQ(ReadLocal(Target / "BIG.BIN").substr(0, Big.size()), Big);
    ASSERT_TRUE(fs::exists(Target / "##ONE.BIN"));
    EXPECT_EQ(fs::file_size(Target / "##ONE.BIN"), DeletedReach);
    EXPECT_EQ(ReadLocal(Target / "##ONE.BIN").substr(0, Gone.size()), Gone);

    // The byte stream that the viewer reads has the same bound.
    TFATStream Stream(&D, 1, File->Size, File->FirstCluster);
    EXPECT_EQ(Stream.Size, DataArea);
    EXPECT_EQ(Stream.GetSize(), int64_t(DataArea));
    std::istream In(&Stream);
    std::string All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(All.size(), DataArea);
}

} // namespace
