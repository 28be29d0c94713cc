// Sectors that cannot be read: the bytes of an earlier read never stand in for them. A file
// read that fails (Abort) ends the file, an ignored sector becomes zeros, a directory read
// that fails ends the directory, an unreadable FAT sector reads as free entries; every file
// with data that could not be read is reported as incomplete.
#include "ui/FolderChooser.h"
#include "ui/ListView.h"
#include "volume/SaveReport.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/TStatusDialog.h"
#include "tests/fat/MemoryVolume.h"
#include "tests/fat/SelectionFakes.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

std::string Bytes(size_t Size, uint8_t Seed) {
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I)
        S[I] = static_cast<char>(I * 29 + I / 512 + Seed);
    return S;
}

std::set<std::string> Paths(const fs::path& Root) {
    std::set<std::string> S;
    for (auto& E : fs::recursive_directory_iterator(Root))
        S.insert(fs::relative(E.path(), Root).string());
    return S;
}

class Chooser : public FolderChooser {
public:
    std::string Target;
    bool Execute() override {
        FatChoice = static_cast<uint8_t>(ComboBoxFAT.ItemIndex);
        Folder = Target;
        return true;
    }
};

// Answers read-error prompts from a script (Abort when it is used up) and every other box with
// its first button; cancels the save once Limit prompts were asked, so that a copy that would
// otherwise go on reading for ever ends.
class PromptCounter : public MessageBox {
public:
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon,
                       MessageButtons Buttons) override {
        Shown.push_back(Caption + "|" + Text);
        if (Buttons != MessageButtons::AbortRetryIgnore)
            return DefaultAnswer(Buttons);
        if (++Prompts >= Limit && Progress)
            Progress->Cancelled = true;
        if (Answers.empty())
            return MessageResult::Abort;
        MessageResult R = Answers.front();
        Answers.erase(Answers.begin());
        return R;
    }
    std::vector<MessageResult> Answers;
    std::vector<std::string> Shown;
    unsigned Prompts = 0;
    unsigned Limit = 50;
    TStatusDialog* Progress = nullptr;
};

TNode* ChildNamed(TFATDirectory& Dir, const std::string& Name) {
    if (!Dir.Children)
        Dir.ReadDirectory(false, true);
    for (auto& N : *Dir.Children) {
        if (auto* F = dynamic_cast<TCustomFile*>(N.get()); F && F->Name == Name)
            return N.get();
        if (auto* D = dynamic_cast<TCustomDirectory*>(N.get()); D && D->Name == Name)
            return N.get();
    }
    return nullptr;
}

// What the save told about one file.
struct FileReport {
    const TNode* File = nullptr;
    std::string Target;
    SaveOutcome Outcome = SaveOutcome::Written;
    uint64_t BytesWritten = 0;
    uint32_t UnreadSectors = 0;
};

// Keeps a report per file name.
class RecordingReport : public SaveReport {
public:
    std::map<std::string, FileReport> Files;
    void Saved(const TNode& Entry, const std::string& Target, uint64_t Bytes, SaveOutcome Outcome,
               int) override {
        FileReport& R = Files[fs::path(Target).filename().string()];
        R.File = &Entry;
        R.Target = Target;
        R.Outcome = Outcome;
        R.BytesWritten = Bytes;
    }
    void Unread(const TNode&, const std::string& Target, uint32_t UnreadSectors) override {
        Files[fs::path(Target).filename().string()].UnreadSectors = UnreadSectors;
    }
};

class ReadFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSectorTables();
        SetMessageBox(&Box);
        Box.Progress = &Progress;
        Out = Dir.Path() / "out";
        fs::create_directory(Out);
        Choose.Target = Out.string();
    }
    void TearDown() override {
        SetMessageBox(nullptr);
        Volume.reset();
        ResetSectorTables();
    }
    // Saves Nodes of the volume and keeps a report per file name.
    void Save(std::vector<TNode*> Nodes) {
        RecordingReport Recorder;
        Volume->Drive.Report = &Recorder;
        FakeList List;
        for (TNode* N : Nodes)
            List.Select(N);
        Volume->Drive.SaveSelected(List, Choose, Progress);
        Volume->Drive.Report = nullptr;
        Reports = Recorder.Files;
    }

    // DCIM holding two photos and the folder SUB (holding one file), made by mkfs.fat and
    // mtools, read from memory.
    void MakePhotos() {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 16384;
        O.SectorsPerCluster = 2;
        RealImage Img = RealImage::Create(Dir.File("photos.img"), O);
        Img.Mmd("DCIM/SUB");
        Img.PutFile("DCIM/IMG_0001.JPG", PhotoA);
        Img.PutFile("DCIM/IMG_0002.JPG", PhotoB);
        Img.PutFile("DCIM/SUB/INNER.TXT", Bytes(700, 9));
        Volume = std::make_unique<MemoryVolume>(ReadImageFile(Img.Path()));
        ASSERT_TRUE(Volume->Mounted);
        ASSERT_EQ(1, Volume->Drive.FATCopy);
        auto& All = static_cast<TFATDirectory&>(*Volume->Drive.AllFiles);
        Dcim = dynamic_cast<TFATDirectory*>(ChildNamed(All, "DCIM"));
        ASSERT_NE(nullptr, Dcim);
        One = dynamic_cast<TFATFile*>(ChildNamed(*Dcim, "IMG_0001.JPG"));
        Two = dynamic_cast<TFATFile*>(ChildNamed(*Dcim, "IMG_0002.JPG"));
        Sub = dynamic_cast<TFATDirectory*>(ChildNamed(*Dcim, "SUB"));
        ASSERT_TRUE(One && Two && Sub);
    }

    const std::string PhotoA = "\xFF\xD8\xFF\xE0" + Bytes(6000, 1);
    const std::string PhotoB = "\xFF\xD8\xFF\xE1" + Bytes(5000, 2);
    TempDir Dir;
    fs::path Out;
    PromptCounter Box;
    Chooser Choose;
    TStatusDialog Progress;
    std::unique_ptr<MemoryVolume> Volume;
    TFATDirectory* Dcim = nullptr;
    TFATDirectory* Sub = nullptr;
    TFATFile* One = nullptr;
    TFATFile* Two = nullptr;
    std::map<std::string, FileReport> Reports;
};

} // namespace

// With Abort, an unreadable photo is not written with the bytes of another read: the file ends
// at its failed sector, is removed and reported unreadable. A folder whose cluster cannot be
// read has no entries (not its parent's) and is saved as an empty folder.
TEST_F(ReadFailures, AbortedReadsNeverShowEarlierBytes) {
    MakePhotos();
    Volume->MakeBad(Two->FirstCluster);
    Volume->MakeBad(Sub->FirstCluster);

    TFATDirectory Probe;
    Sub->AssignTo(Probe);
    Probe.Children.reset();
    Probe.ReadDirectory(false, true);
    ASSERT_NE(nullptr, Probe.Children);
    EXPECT_TRUE(Probe.Children->empty()) << "the parent's entries are not the folder's";
    EXPECT_FALSE(Probe.HasSubdirOnDisk(true));

    Box.Prompts = 0;
    Save({Dcim});
    EXPECT_TRUE(PhotoA == ReadLocal(Out / "DCIM" / "IMG_0001.JPG"));
    EXPECT_EQ((std::set<std::string>{"DCIM", "DCIM/IMG_0001.JPG", "DCIM/SUB"}), Paths(Out))
        << "the unreadable photo is not left half-written";
    // The photo once; the folder when the save sizes it and when it saves it.
    EXPECT_LE(Box.Prompts, 3u);

    ASSERT_EQ(2u, Reports.size());
    EXPECT_EQ(SaveOutcome::Written, Reports["IMG_0001.JPG"].Outcome);
    const FileReport& R = Reports["IMG_0002.JPG"];
    EXPECT_EQ(SaveOutcome::Unreadable, R.Outcome);
    EXPECT_EQ(0u, R.BytesWritten);
    EXPECT_EQ(Two, R.File);
}

// Ignore: the sector is zeros, the rest of the file is read, and the file is incomplete.
TEST_F(ReadFailures, IgnoredSectorsAreZerosAndTheFileGoesOn) {
    MakePhotos();
    Volume->MakeBad(One->FirstCluster, 1);
    Box.Answers = {MessageResult::Ignore};
    Save({One, Two});
    std::string Expected = PhotoA;
    Expected.replace(512, 512, std::string(512, '\0'));
    EXPECT_TRUE(Expected == ReadLocal(Out / "IMG_0001.JPG"));
    EXPECT_TRUE(PhotoB == ReadLocal(Out / "IMG_0002.JPG"));
    EXPECT_EQ(SaveOutcome::Incomplete, Reports["IMG_0001.JPG"].Outcome);
    EXPECT_EQ(1u, Reports["IMG_0001.JPG"].UnreadSectors);
    EXPECT_EQ(SaveOutcome::Written, Reports["IMG_0002.JPG"].Outcome);
}

// An entry with a size field of 3.6 GB whose clusters lie past the end of the image: after
// Abort the file ends instead of reading (and asking) on for every sector of its size.
TEST_F(ReadFailures, AbortEndsAFileWhoseClustersLiePastTheImage) {
    FatImageBuilder B(16, 5000);
    B.AddRecord(0, FatImageBuilder::ShortEntry("HUGE.BIN", AttrArchive, 4990, 3600000000u));
    std::vector<uint8_t> Image = B.Bytes();
    Image.resize((B.ClusterSector(4900)) * 512); // the image ends before the file's clusters
    Volume = std::make_unique<MemoryVolume>(Image);
    ASSERT_TRUE(Volume->Mounted);
    auto& All = static_cast<TFATDirectory&>(*Volume->Drive.AllFiles);
    auto* Huge = dynamic_cast<TFATFile*>(ChildNamed(All, "HUGE.BIN"));
    ASSERT_NE(nullptr, Huge);

    // The reader itself: the chunk ends after the failed sector, and the file after it.
    ChainCursor C;
    Volume->Drive.OpenChain(Huge->FirstCluster, Huge->Size, C);
    std::string Buf(65536, 'x');
    uint32_t Got = 0;
    ASSERT_TRUE(Volume->Drive.ReadChain(C, 65536, Got, 0, Buf.data()));
    EXPECT_EQ(512u, Got);
    EXPECT_TRUE(std::string(512, '\0') == Buf.substr(0, 512));
    EXPECT_TRUE(C.Ended);
    ASSERT_TRUE(Volume->Drive.ReadChain(C, 65536, Got, 0, Buf.data()));
    EXPECT_EQ(0u, Got);
    EXPECT_EQ(1u, Box.Prompts);

    // The save, with a size field that the test's disk surely has room for (the free-space
    // test asks the target for the whole size first).
    Huge->Size = 200u << 20;
    Box.Prompts = 0;
    Save({Huge});
    EXPECT_EQ(1u, Box.Prompts);
    EXPECT_FALSE(Progress.Cancelled);
    EXPECT_FALSE(fs::exists(Out / "HUGE.BIN"));
    EXPECT_EQ(SaveOutcome::Unreadable, Reports["HUGE.BIN"].Outcome);
}

// A FAT sector that cannot be read gives free entries, not the entries of the FAT sector read
// before it; the other FAT copy is still read.
TEST_F(ReadFailures, UnreadableFatSectorReadsAsFreeEntries) {
    FatImageBuilder B(16, 5000);
    B.SetChain({44, 45});   // FAT sector 0, at the offset where cluster 300 lies in sector 1
    B.SetChain({300, 301}); // FAT sector 1
    Volume = std::make_unique<MemoryVolume>(B.Bytes());
    ASSERT_TRUE(Volume->Mounted);
    Volume->Memory->BadSectors.insert(B.ReservedSectors() + 1);
    TFATdrive& D = Volume->Drive;
    EXPECT_EQ(45u, D.GetFAT(44, 0));
    EXPECT_EQ(0u, D.GetFAT(300, 0));
    EXPECT_EQ(301u, D.GetFAT(300, 1));
    EXPECT_EQ(45u, D.GetFAT(44, 0));
}
