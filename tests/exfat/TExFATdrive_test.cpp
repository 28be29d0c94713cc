// An exFAT camera card in the browser's tree: live and deleted files and folders written and
// deleted by the real driver (exfat-fuse), a delete by a driver that zeroes the FAT entries,
// a damaged entry set and a damaged main boot region; every saved file is compared byte for
// byte, with its time.
#include "exfat/ExFATEntryParser.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "volume/SaveReport.h"
#include "sector/DiskTable.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "tests/exfat/ExFATCard.h"
#include "tests/fixtures/ExFATImage.h"
#include "tests/fat/BrowserFakes.h"
#include "tests/fat/SelectionFakes.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"
#include "ui/ClusterDialog.h"
#include "ui/FolderChooser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// The card as detection opens an image: a disk of the disk table read through a TDevice.
struct CardDrive {
    TDevice Device;
    TExFATdrive Drive;
    bool Mounted = false;
    explicit CardDrive(const std::string& Path) {
        const int N = DiskTable::Instance().AddImage(Path);
        Device.Kind = 0;
        Device.DriveNumber = uint8_t(128 + N);
        Device.BytesPerSector = 512;
        Device.TotalSectors = uint32_t(fs::file_size(Path) / 512);
        Device.Description = Path;
        Drive.Device = &Device;
        Drive.SectorCount = Device.TotalSectors;
        Mounted = Drive.Mount(true);
    }
};

class FakeChooser : public FolderChooser {
public:
    int Choice = -1;
    std::string Target;
    std::vector<std::string> Offered;
    bool Execute() override {
        Offered = ComboBoxFAT.Items;
        FatChoice = uint8_t(Choice >= 0 ? Choice : ComboBoxFAT.ItemIndex);
        Folder = Target;
        return true;
    }
};

class CountingReport : public SaveReport {
public:
    std::map<std::string, SaveOutcome> Outcomes; // by target
    void Saved(const TNode&, const std::string& Target, uint64_t, SaveOutcome Outcome, int) override {
        Outcomes[Target] = Outcome;
    }
};

// The child of Folder named Name (read when unread).
template <typename T> T* Child(TCustomDirectory& Folder, const std::string& Name, bool Deleted = false) {
    auto* Ex = static_cast<TExFATDirectory*>(&Folder);
    if (!Ex->Children)
        Ex->ReadDirectory(Deleted, Deleted);
    for (auto& C : *Ex->Children)
        if (auto* N = dynamic_cast<T*>(C.get()); N && N->Name == Name)
            return N;
    return nullptr;
}

std::string FileText(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

} // namespace

class ExFATCameraCard : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSectorTables();
        if (!ToolAvailable("mkfs.exfat"))
            GTEST_SKIP() << "needs mkfs.exfat";
        Card = std::make_unique<ExFATCard>(Dir.File("card.img"), 64, std::vector<std::string>{"-L", "CAMERA", "-c", "4K"});
        {
            auto M = Card->Mount();
            if (!M.Ok)
                GTEST_SKIP() << M.Why;
            auto Append = [&M](const std::string& Rel, const std::string& Bytes) {
                std::ofstream Out(M.Root + "/" + Rel, std::ios::binary | std::ios::app);
                Out.write(Bytes.data(), std::streamsize(Bytes.size()));
            };
            M.Write("DCIM/100CANON/IMG_0001.JPG", Photo1);
            M.Touch("DCIM/100CANON/IMG_0001.JPG", "2024-05-17 10:11:12.34 UTC");
            // IMG_0002 lies around a live file and a deleted one, IMG_0003 around a live one.
            M.Write("DCIM/100CANON/IMG_0002.JPG", Photo2);
            M.Write("DCIM/100CANON/東京タワーの夜景とスカイツリー、隅田川の花火大会の長い名前の写真.JPG", Cjk);
            M.Write("DCIM/100CANON/GAP.BIN", Gap);
            Append("DCIM/100CANON/IMG_0002.JPG", Tail);
            M.Write("DCIM/100CANON/IMG_0003.JPG", Photo3);
            M.Write("DCIM/100CANON/IMG_0003.JPG.part2", Other);
            Append("DCIM/100CANON/IMG_0003.JPG", Tail3);
            M.Write("DCIM/100CANON/MVI_0004.MOV", Movie);
            M.Write("DCIM/101CANON/IMG_0101.JPG", Photo101);
            M.Write("DCIM/101CANON/IMG_0102.JPG", Photo102);
            M.Write("MISC/notes.txt", "notes\n");
        }
        // The FAT as it stood before the deletes: a driver that keeps the FAT entries of what
        // it deletes (the Linux kernel's) leaves it so; exfat-fuse zeroes them.
        {
            const std::vector<uint8_t> Bytes = Card->Bytes();
            const ExFATBootSector Boot(Bytes.data());
            FatOffset = uint64_t(Boot.FatOffset) << Boot.BytesPerSectorShift;
            FatBefore.assign(Bytes.begin() + long(FatOffset),
                             Bytes.begin() + long(FatOffset + (uint64_t(Boot.FatLength) << Boot.BytesPerSectorShift)));
        }
        auto M = Card->Mount();
        ASSERT_TRUE(M.Ok) << M.Why;
        M.Remove("DCIM/100CANON/GAP.BIN");
        M.Remove("DCIM/100CANON/IMG_0002.JPG");
        M.Remove("DCIM/100CANON/IMG_0003.JPG");
        M.Remove("DCIM/100CANON/MVI_0004.MOV");
        M.Remove("DCIM/101CANON"); // a deleted folder with its files
    }

    TempDir Dir;
    std::unique_ptr<ExFATCard> Card;
    const std::string Photo1 = PatternBytes(300000, 11);
    const std::string Photo2 = PatternBytes(40000, 12);
    const std::string Tail = PatternBytes(30000, 13);
    const std::string Cjk = PatternBytes(12345, 14);
    const std::string Movie = PatternBytes(900000, 15);
    const std::string Other = PatternBytes(8000, 16);
    const std::string Gap = PatternBytes(9000, 19);
    const std::string Photo3 = PatternBytes(20000, 20);
    const std::string Tail3 = PatternBytes(15000, 21);
    uint64_t FatOffset = 0;
    std::vector<uint8_t> FatBefore;
    const std::string Photo101 = PatternBytes(50000, 17);
    const std::string Photo102 = PatternBytes(6000, 18);
};

TEST_F(ExFATCameraCard, TreeShowsLiveAndDeletedEntries) {
    CardDrive C(Card->Path());
    ASSERT_TRUE(C.Mounted) << C.Drive.MountError;
    EXPECT_EQ(C.Drive.VolumeLabel, "CAMERA");
    FakeTreeView Tree;
    C.Drive.BuildTree(Tree);
    ASSERT_EQ(Tree.Categories.size(), 4u);
    EXPECT_TRUE(static_cast<FakeTreeNode*>(Tree.Categories[0])->HasChildren);

    auto* Dcim = Child<TExFATDirectory>(*C.Drive.AllFiles, "DCIM");
    ASSERT_TRUE(Dcim);
    EXPECT_EQ(Dcim->Kind, 0);
    EXPECT_EQ(Child<TExFATDirectory>(*Dcim, "101CANON"), nullptr) << "a deleted folder is not live";
    auto* Canon = Child<TExFATDirectory>(*Dcim, "100CANON");
    ASSERT_TRUE(Canon);
    FakeListView List;
    List.SortColumn = 0;
    Canon->FillListView(List, false);
    std::vector<std::string> Names;
    for (auto& I : List.Items)
        Names.push_back(I->Caption());
    EXPECT_EQ(Names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0003.JPG.part2",
                                               "東京タワーの夜景とスカイツリー、隅田川の花火大会の長い名前の写真.JPG"}));
    EXPECT_EQ(List.Items[0]->SubItem(0), "300000");
    EXPECT_EQ(List.Items[0]->SubItem(1).substr(0, 10), "17.05.2024") << List.Items[0]->SubItem(1);
    EXPECT_EQ(List.Items[0]->SubItem(2), "") << "a sound live entry has no status";

    // The deleted tree: the deleted folder with its files, and the deleted files only.
    auto* DDcim = Child<TExFATDirectory>(*C.Drive.DeletedFiles, "DCIM", true);
    ASSERT_TRUE(DDcim);
    auto* D101 = Child<TExFATDirectory>(*DDcim, "101CANON", true);
    ASSERT_TRUE(D101);
    EXPECT_EQ(D101->Kind, 1);
    EXPECT_EQ(D101->Status, 1) << D101->StatusReason;
    for (const char* Name : {"IMG_0101.JPG", "IMG_0102.JPG"}) {
        auto* F = Child<TExFATFile>(*D101, Name, true);
        ASSERT_TRUE(F) << Name;
        EXPECT_EQ(F->Kind, 1);
        EXPECT_EQ(F->Status, 1) << Name << ": " << F->StatusReason;
    }
    auto* D100 = Child<TExFATDirectory>(*DDcim, "100CANON", true);
    ASSERT_TRUE(D100);
    D100->FillListView(List, true);
    Names.clear();
    for (auto& I : List.Items)
        Names.push_back(I->Caption() + "|" + I->SubItem(2));
    EXPECT_EQ(Names, (std::vector<std::string>{"GAP.BIN|good", "IMG_0002.JPG|good", "IMG_0003.JPG|good",
                                               "MVI_0004.MOV|good"}));
}

TEST_F(ExFATCameraCard, SavedFilesMatchByteForByteWithTheirTimes) {
    CardDrive C(Card->Path());
    ASSERT_TRUE(C.Mounted) << C.Drive.MountError;
    ScriptedMessageBox Boxes;
    CountingReport Report;
    C.Drive.Report = &Report;
    TStatusDialog Progress;
    FakeChooser Chooser;

    Chooser.Target = Dir.File("live");
    fs::create_directories(Chooser.Target);
    FakeList Live;
    Live.Select(Child<TExFATDirectory>(*C.Drive.AllFiles, "DCIM"));
    Live.Select(Child<TExFATDirectory>(*C.Drive.AllFiles, "MISC"));
    C.Drive.SaveSelected(Live, Chooser, Progress);
    EXPECT_EQ(Chooser.Offered, (std::vector<std::string>{"automatic", "FAT", "no FAT (consecutive)", "free clusters only"}));
    const fs::path L(Chooser.Target);
    EXPECT_EQ(FileText(L / "DCIM/100CANON/IMG_0001.JPG"), Photo1);
    EXPECT_EQ(FileText(L / "DCIM/100CANON/IMG_0003.JPG.part2"), Other);
    EXPECT_EQ(FileText(L / "DCIM/100CANON/東京タワーの夜景とスカイツリー、隅田川の花火大会の長い名前の写真.JPG"), Cjk);
    EXPECT_EQ(FileText(L / "MISC/notes.txt"), "notes\n");
    EXPECT_FALSE(fs::exists(L / "DCIM/100CANON/MVI_0004.MOV")) << "deleted files are not in the live tree";
    struct stat St {};
    ASSERT_EQ(::stat((L / "DCIM/100CANON/IMG_0001.JPG").c_str(), &St), 0);
    EXPECT_EQ(St.st_mtim.tv_sec, 1715940672); // 2024-05-17 10:11:12 UTC
    auto* Photo = Child<TExFATFile>(*Child<TExFATDirectory>(*Child<TExFATDirectory>(*C.Drive.AllFiles, "DCIM"), "100CANON"),
                                    "IMG_0001.JPG");
    ASSERT_TRUE(Photo);
    EXPECT_EQ(St.st_mtim.tv_nsec, long(Photo->Set.Modified.Milliseconds()) * 1000000L) << "the 10 ms part";

    Chooser.Target = Dir.File("deleted");
    fs::create_directories(Chooser.Target);
    FakeList Deleted;
    Deleted.Select(Child<TExFATDirectory>(*C.Drive.DeletedFiles, "DCIM", true));
    C.Drive.SaveSelected(Deleted, Chooser, Progress);
    const fs::path D(Chooser.Target);
    // exfat-fuse zeroes the FAT entries of what it deletes: the fragmented IMG_0003 is read
    // over the free clusters, passing the live file in its gap; IMG_0002 passes the live file
    // and the deleted GAP.BIN in its gap too.
    EXPECT_EQ(FileText(D / "DCIM/100CANON/IMG_0002.JPG"), Photo2 + Tail);
    EXPECT_EQ(FileText(D / "DCIM/100CANON/MVI_0004.MOV"), Movie);
    EXPECT_EQ(FileText(D / "DCIM/100CANON/GAP.BIN"), Gap);
    EXPECT_EQ(FileText(D / "DCIM/100CANON/IMG_0003.JPG"), Photo3 + Tail3);
    EXPECT_EQ(FileText(D / "DCIM/101CANON/IMG_0101.JPG"), Photo101);
    EXPECT_EQ(FileText(D / "DCIM/101CANON/IMG_0102.JPG"), Photo102);
    EXPECT_FALSE(fs::exists(D / "DCIM/100CANON/IMG_0001.JPG")) << "only deleted files from the deleted tree";
    for (const auto& [Target, Outcome] : Report.Outcomes)
        EXPECT_EQ(Outcome, SaveOutcome::Written) << Target;
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front();
}

// The fragmented IMG_0002 lies around a live file and the deleted GAP.BIN. exfat-fuse zeroes
// the FAT entries of what it deletes: the free clusters from its first one on pass over
// GAP.BIN's run, which GAP.BIN's own entry set claims, and come to the file's size: read right
// and good. A driver that keeps the FAT entries (the Linux kernel's; here the FAT as it stood
// before the deletes): the file is read along its FAT entries.
TEST_F(ExFATCameraCard, DeletedFileWithKeptFatEntriesIsReadAlongItsChain) {
    auto PlanOfImg2 = [this](std::string& Data) {
        ResetSectorTables();
        CardDrive C(Card->Path());
        EXPECT_TRUE(C.Mounted);
        auto* DDcim = Child<TExFATDirectory>(*C.Drive.DeletedFiles, "DCIM", true);
        auto* D100 = DDcim ? Child<TExFATDirectory>(*DDcim, "100CANON", true) : nullptr;
        auto* F = D100 ? Child<TExFATFile>(*D100, "IMG_0002.JPG", true) : nullptr;
        if (!F)
            return ExFATReadPlan{};
        EXPECT_FALSE(F->Set.NoFatChain());
        EXPECT_EQ(F->Status, 1) << F->StatusReason;
        const ExFATReadPlan P = C.Drive.PlanOf(F->Set, ExFATReadPlan::Choice::Automatic);
        Data.assign(size_t(P.Bytes), '\0');
        EXPECT_TRUE(C.Drive.Volume->Read(P, 0, Data.data(), Data.size()));
        return P;
    };
    std::string Data;
    EXPECT_EQ(PlanOfImg2(Data).Used, ExFATReadPlan::Choice::FreeOnly) << "exfat-fuse zeroed its entries";
    EXPECT_EQ(Data, Photo2 + Tail) << "the deleted file in its gap is passed over";

    Card->Patch(FatOffset, FatBefore);
    EXPECT_EQ(PlanOfImg2(Data).Used, ExFATReadPlan::Choice::FAT);
    EXPECT_EQ(Data, Photo2 + Tail);
}

// A live set damaged on the card is listed as bad with the reason, and the sets after it
// are read as they are; a card whose main boot region is wiped opens from the backup.
TEST_F(ExFATCameraCard, DamagedSetAndDamagedBootRegion) {
    uint64_t SetByte = 0;
    {
        CardDrive C(Card->Path());
        ASSERT_TRUE(C.Mounted);
        auto* Misc = Child<TExFATDirectory>(*C.Drive.AllFiles, "MISC");
        ASSERT_TRUE(Misc);
        ExFATVolume& V = *C.Drive.Volume;
        ExFATDirectoryEntries E;
        V.ReadFolder(V.Plan(Misc->Set), false, E);
        ASSERT_EQ(E.Sets.size(), 1u);
        SetByte = V.ClusterOffset(Misc->Set.FirstCluster) + E.Sets[0].Offset + 32 + 24; // its DataLength
    }
    Card->Patch(SetByte, {0x07});
    Card->Patch(0, std::vector<uint8_t>(512, 0));
    ResetSectorTables();
    CardDrive C(Card->Path());
    ASSERT_TRUE(C.Mounted) << C.Drive.MountError;
    ASSERT_FALSE(C.Drive.Warnings().empty());
    EXPECT_NE(C.Drive.Warnings().front().find("backup region"), std::string::npos) << C.Drive.Warnings().front();
    auto* Misc = Child<TExFATDirectory>(*C.Drive.AllFiles, "MISC");
    auto* Notes = Child<TExFATFile>(*Misc, "notes.txt");
    ASSERT_TRUE(Notes) << "a damaged live set is listed";
    EXPECT_EQ(Notes->Status, 2);
    EXPECT_EQ(Notes->StatusReason, "the entry set's checksum does not match");
    FakeListView List;
    Misc->FillListView(List, false);
    ASSERT_EQ(List.Items.size(), 1u);
    EXPECT_EQ(List.Items[0]->SubItem(2), "bad");
}

TEST(ExFATDrive, RefusesWhatIsNoExFATVolumeWithTheReason) {
    ResetSectorTables();
    TempDir Dir;
    const std::string Path = Dir.File("zeros.img");
    { std::ofstream(Path).close(); fs::resize_file(Path, 4 << 20); }
    ScriptedMessageBox Boxes;
    CardDrive C(Path);
    EXPECT_FALSE(C.Mounted);
    EXPECT_NE(C.Drive.MountError.find("does not name the file system"), std::string::npos) << C.Drive.MountError;
    EXPECT_TRUE(Boxes.Shown.empty()) << "a quiet mount shows nothing";
}

// A card formatted again: the scan finds the folders whose entry sets survive, names them
// through the sets that name them, and their files save byte for byte under "Lost files".
TEST(ExFATDrive, QuickFormattedCardComesBackUnderLostFiles) {
    ResetSectorTables();
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    ExFATCard Card(Dir.File("card.img"), 32, {"-c", "4K"});
    std::string Jpeg = "\xFF\xD8\xFF\xE0" + PatternBytes(60000, 41);
    {
        auto M = Card.Mount();
        if (!M.Ok)
            GTEST_SKIP() << M.Why;
        M.Write("DCIM/100CANON/IMG_0001.JPG", Jpeg);
        M.Write("DCIM/100CANON/長い名前の写真_0002.JPG", Jpeg + "2");
    }
    CommandResult Format = RunCommand({"mkfs.exfat", "-c", "4K", Card.Path()});
    ASSERT_EQ(Format.ExitStatus, 0) << Format.Output;

    CardDrive C(Card.Path());
    ASSERT_TRUE(C.Mounted) << C.Drive.MountError;
    ASSERT_TRUE(Child<TExFATDirectory>(*C.Drive.AllFiles, "DCIM") == nullptr) << "the new root is empty";
    struct WholeVolume : ClusterDialog {
        bool Execute() override { return true; }
    } Range;
    TStatusDialog Progress;
    C.Drive.ScanLostData(Progress, Range);
    EXPECT_FALSE(Progress.Visible());
    ASSERT_TRUE(C.Drive.LostFiles->Children);
    TExFATDirectory* Canon = nullptr;
    for (auto& Top : *C.Drive.LostFiles->Children)
        if (auto* D = dynamic_cast<TExFATDirectory*>(Top.get()))
            if (auto* Sub = Child<TExFATDirectory>(*D, "100CANON"))
                Canon = Sub;
    ASSERT_TRUE(Canon) << "the lost folder is named by the set that names it";
    auto* Photo = Child<TExFATFile>(*Canon, "IMG_0001.JPG");
    ASSERT_TRUE(Photo);
    EXPECT_EQ(Photo->Kind, 2);

    ScriptedMessageBox Boxes;
    FakeChooser Chooser;
    Chooser.Target = Dir.File("out");
    fs::create_directories(Chooser.Target);
    FakeList List;
    List.Select(Canon);
    C.Drive.SaveSelected(List, Chooser, Progress);
    EXPECT_EQ(FileText(fs::path(Chooser.Target) / "100CANON/IMG_0001.JPG"), Jpeg);
    EXPECT_EQ(FileText(fs::path(Chooser.Target) / "100CANON/長い名前の写真_0002.JPG"), Jpeg + "2");
}

// A deleted fragmented file whose FAT entries were zeroed is read over the free clusters from
// its first one on, passing over the clusters other deleted entry sets claim. It is good only
// when that is sure: every other set in its way is known whole (a contiguous run, or one
// cluster) and the clusters come to its size. A set in the way whose other clusters are not
// known, or another set on the same clusters (one written over the other), makes it bad.
TEST(ExFATDeletedClaims, FreeClustersPassOverOtherDeletedFilesOrTheStatusIsBad) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    const std::string Head = PatternBytes(4096, 51), Tail = PatternBytes(3000, 52), Gap = PatternBytes(8192, 53);
    struct Case {
        const char* Name;
        ExFATLayout GapLayout;
        uint32_t GapClusters;  // after the split file's first cluster
        uint8_t Status;        // of SPLIT.JPG
        const char* Reason;    // the start of its reason when bad
    };
    const Case Cases[] = {
        {"a contiguous deleted file in the gap", ExFATLayout::Contiguous, 2, 1, ""},
        {"a chained one-cluster deleted file in the gap", ExFATLayout::Chained, 1, 1, ""},
        {"a chained deleted file of two clusters whose FAT entries are gone", ExFATLayout::Chained, 2, 2,
         "cluster "},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetSectorTables();
        TempDir Dir;
        ExFATFormat Format;
        Format.SizeKiB = 8192;
        Format.ClusterSize = 4096;
        std::string Path;
        uint32_t First = 0;
        {
            ExFATImage Img(Dir.File("card.img"), Format);
            const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM");
            First = Dcim.FirstCluster + 4;
            ExFATOptions Split;
            Split.Layout = ExFATLayout::Chained;
            Split.Clusters = {First, First + C.GapClusters + 1};
            ExFATOptions Between;
            Between.Layout = C.GapLayout;
            for (uint32_t K = 1; K <= C.GapClusters; ++K)
                Between.Clusters.push_back(First + K);
            const ExFATEntry Photo = Img.AddFile(Dcim.FirstCluster, "SPLIT.JPG", Head + Tail, Split);
            const ExFATEntry Other = Img.AddFile(Dcim.FirstCluster, "GAP.BIN", Gap.substr(0, C.GapClusters * 4096), Between);
            Img.Delete(Other, true);
            Img.Delete(Photo, true);
            Path = Img.Path();
        }
        CardDrive D(Path);
        ASSERT_TRUE(D.Mounted) << D.Drive.MountError;
        auto* Dcim = Child<TExFATDirectory>(*D.Drive.DeletedFiles, "DCIM", true);
        ASSERT_TRUE(Dcim);
        auto* Photo = Child<TExFATFile>(*Dcim, "SPLIT.JPG", true);
        auto* Other = Child<TExFATFile>(*Dcim, "GAP.BIN", true);
        ASSERT_TRUE(Photo && Other);
        EXPECT_EQ(C.Status, Photo->Status) << Photo->StatusReason;
        EXPECT_EQ(0u, Photo->StatusReason.rfind(C.Reason, 0)) << Photo->StatusReason;
        EXPECT_EQ(1, Other->Status) << Other->StatusReason;
        const ExFATReadPlan P = D.Drive.PlanOf(Photo->Set, ExFATReadPlan::Choice::Automatic);
        EXPECT_EQ(ExFATReadPlan::Choice::FreeOnly, P.Used);
        if (C.Status == 1) {
            std::string Data(size_t(P.Bytes), '\0');
            ASSERT_TRUE(D.Drive.Volume->Read(P, 0, Data.data(), Data.size()));
            EXPECT_EQ(Head + Tail, Data);
        }
    }
}

// A deleted file whose first cluster a later file took and lost again: both sets claim the
// cluster, neither can be sure of its bytes, and both are bad, whatever the bitmap says.
TEST(ExFATDeletedClaims, TwoDeletedSetsOnTheSameClusterAreBothBad) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    ResetSectorTables();
    TempDir Dir;
    ExFATFormat Format;
    Format.SizeKiB = 8192;
    Format.ClusterSize = 4096;
    std::string Path;
    {
        ExFATImage Img(Dir.File("card.img"), Format);
        const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM");
        Img.Delete(Img.AddFile(Dcim.FirstCluster, "FIRST.JPG", PatternBytes(6000, 61)));
        // The first free cluster is FIRST.JPG's: the new file is written over its start.
        Img.Delete(Img.AddFile(Dcim.FirstCluster, "SECOND.JPG", PatternBytes(3000, 62)));
        Path = Img.Path();
    }
    CardDrive D(Path);
    ASSERT_TRUE(D.Mounted) << D.Drive.MountError;
    auto* Dcim = Child<TExFATDirectory>(*D.Drive.DeletedFiles, "DCIM", true);
    ASSERT_TRUE(Dcim);
    for (const char* Name : {"FIRST.JPG", "SECOND.JPG"}) {
        auto* F = Child<TExFATFile>(*Dcim, Name, true);
        ASSERT_TRUE(F) << Name;
        EXPECT_EQ(2, F->Status) << Name;
        EXPECT_NE(std::string::npos, F->StatusReason.find("is claimed by the deleted")) << F->StatusReason;
    }
}
