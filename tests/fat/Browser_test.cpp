/*
 * Tests the browser side of a FAT drive: the list columns, the four category roots of the tree,
 * folder expansion, filling and sorting the file list, and refreshing one row. Each test mounts
 * the image that SampleVolume builds through MountedBuilder. It then drives the drive and its
 * category directories, reached through All() and Deleted(), against the fakes, and checks what
 * the fakes recorded. The expected orders and texts show the rules under test: folders come before
 * files, deleted names show with a "##" prefix, sizes and dates compare as values rather than as
 * text, and a deleted entry whose cluster is in use again counts as bad.
 */
#include "fat/DisplayName.h"
#include "ui/ListTexts.h"
#include "tests/fat/BrowserFakes.h"
#include "tests/fat/DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace stickmend;
using namespace stickmend::test;

namespace {

uint16_t D(int Y, int M, int Day) { return FatImageBuilder::FatDate(Y, M, Day); }
// Seconds are always zero here, so the times shown have minute precision.
uint16_t T(int H, int Min) { return FatImageBuilder::FatTime(H, Min, 0); }

// root: DCIM/ (2024/, A.JPG), EMPTY/, deleted XOLD/, 9.TXT (9 bytes), 10.TXT (10 bytes),
// b.txt, deleted GOOD.TXT and REUSED.TXT.
FatImageBuilder SampleVolume() {
    FatImageBuilder B(16, 5000);
    uint32_t Dcim = B.AddDirectory(B.RootDir(), "DCIM");
    B.AddDirectory(Dcim, "2024");
    B.AddFile(Dcim, "A.JPG", "jpeg", false, "", T(10, 0), D(2020, 1, 1));
    B.AddDirectory(B.RootDir(), "EMPTY");
    B.AddDirectory(B.RootDir(), "XOLD", true);
    B.AddFile(B.RootDir(), "9.TXT", std::string(9, 'n'), false, "", T(12, 30), D(2005, 3, 3));
    B.AddFile(B.RootDir(), "10.TXT", std::string(10, 'n'), false, "", T(8, 0), D(1999, 1, 5));
    // B.TXT also gets the long name b.txt, which is the name the list shows.
    B.AddFile(B.RootDir(), "B.TXT", "b", false, "b.txt", T(23, 59), D(2010, 12, 31));
    B.AddFile(B.RootDir(), "GOOD.TXT", "good", true);
    uint32_t Reused = B.AddFile(B.RootDir(), "REUSED.TXT", "reused", true);
    // Ending a chain at REUSED's first cluster marks that cluster as in use again, which is why
    // the deleted view later reports this file as "bad" rather than "good".
    B.SetFAT(Reused, B.EndOfChain());
    return B;
}

} // namespace

TEST(Browser, SetupColumnsAddsTheFiveColumns) {
    MountedBuilder M(SampleVolume());
    FakeListView List;
    M.Drive->SetupColumns(List);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"File Name", 150}, {"Size", 60}, {"Modified date", 100}, {"Status", 60}, {"Type", 100}}),
              List.Columns);
}

TEST(Browser, BuildTreeAddsTheFourCategories) {
    MountedBuilder M(SampleVolume());
    // This child is the reason the Searched files root gets its expand marker, while Lost files,
    // still empty, gets none.
    M.Drive->SearchedFiles->Children->push_back(std::make_unique<TFATDirectory>());
    FakeTreeView Tree;
    M.Drive->BuildTree(Tree);
    ASSERT_EQ(4u, Tree.Roots.size());
    const char* Captions[] = {"All files", "Deleted files", "Lost files", "Searched files"};
    const int Images[] = {0, 2, 3, 4};
    TCustomDirectory* Data[] = {M.Drive->AllFiles.get(), M.Drive->DeletedFiles.get(), M.Drive->LostFiles.get(),
                                M.Drive->SearchedFiles.get()};
    const bool Marks[] = {true, true, false, true};
    for (int I = 0; I < 4; ++I) {
        EXPECT_EQ(Captions[I], Tree.Roots[I]->Caption);
        EXPECT_EQ(Images[I], Tree.Roots[I]->Image);
        EXPECT_EQ(Data[I], Tree.Roots[I]->Data);
        EXPECT_EQ(Marks[I], Tree.Roots[I]->HasChildren) << I;
        EXPECT_EQ(Tree.Roots[I], Tree.Categories[I]);
    }
    EXPECT_FALSE(M.Drive->AllFiles->Children); // nothing read yet
}

TEST(Browser, ExpandNodeAddsSortedFoldersOnceAndTheDeletedTreeShowsTheMarker) {
    MountedBuilder M(SampleVolume());
    FakeTreeView Tree;
    M.Drive->BuildTree(Tree);
    FakeTreeNode* All = Tree.Roots[0];
    // With false, the deleted folder XOLD is left out. The second call below adds nothing, which
    // shows the children are read only once. Updates back at 0 means BeginUpdate and EndUpdate
    // were paired.
    M.All().ExpandNode(Tree, All, false);
    EXPECT_EQ((std::vector<std::string>{"DCIM", "EMPTY"}), FakeTreeView::Captions(All));
    EXPECT_TRUE(All->Children[0]->HasChildren);  // DCIM holds 2024
    EXPECT_FALSE(All->Children[1]->HasChildren); // EMPTY
    EXPECT_EQ(1, M.All().Expanded);
    EXPECT_EQ(0, Tree.Updates);
    M.All().ExpandNode(Tree, All, false);
    EXPECT_EQ(2u, All->Children.size());

    FakeTreeNode* Deleted = Tree.Roots[1];
    M.Deleted().ExpandNode(Tree, Deleted, true);
    // In the deleted view, the first character of XOLD's name shows as "##", and that name sorts
    // before DCIM.
    EXPECT_EQ((std::vector<std::string>{"##OLD", "DCIM", "EMPTY"}), FakeTreeView::Captions(Deleted));
    // A node without data does nothing.
    FakeTreeNode Bare;
    TFATDirectory Unread;
    // Bare carries no directory data, so ExpandNode returns early and Unread is never read.
    Unread.ExpandNode(Tree, &Bare, false);
    EXPECT_FALSE(Unread.Children);
}

TEST(Browser, FillListViewShowsEveryChildWithItsTexts) {
    MountedBuilder M(SampleVolume());
    FakeListView List;
    M.All().FillListView(List, false);
    // Folders come first. 10.TXT comes before 9.TXT because this default sort compares names as
    // text.
    EXPECT_EQ((std::vector<std::string>{"DCIM", "EMPTY", "10.TXT", "9.TXT", "b.txt"}), List.Captions());
    EXPECT_EQ(0, List.Updates);
    EXPECT_EQ(0, List.ListUpdates);
    EXPECT_EQ(1, List.Sorts);
    FakeListItem* Nine = List.ByCaption("9.TXT");
    ASSERT_TRUE(Nine);
    // The sub-items hold size, date, status and type, in that order. Folders leave size and status
    // empty.
    EXPECT_EQ("9", Nine->SubItem(0));
    EXPECT_EQ("03.03.2005 12:30", Nine->SubItem(1));
    EXPECT_EQ("", Nine->SubItem(2));
    EXPECT_FALSE(Nine->SubItem(3).empty()); // the file-type interface's name
    FakeListItem* Dcim = List.ByCaption("DCIM");
    EXPECT_EQ("", Dcim->SubItem(0));
    EXPECT_EQ("", Dcim->SubItem(2));
    EXPECT_EQ("DCIM", static_cast<TCustomDirectory*>(Dcim->Data())->Name);

    // The deleted view: live folders without status, deleted entries good or bad.
    FakeListView Del;
    M.Deleted().FillListView(Del, true);
    EXPECT_EQ((std::vector<std::string>{"##OLD", "DCIM", "EMPTY", "##EUSED.TXT", "##OOD.TXT"}), Del.Captions());
    EXPECT_EQ("good", Del.ByCaption("##OLD")->SubItem(2));
    EXPECT_EQ("", Del.ByCaption("DCIM")->SubItem(2));
    EXPECT_EQ("good", Del.ByCaption("##OOD.TXT")->SubItem(2));
    // REUSED's cluster is in use again after the SetFAT call in SampleVolume, so its contents
    // can't be trusted to be its own.
    EXPECT_EQ("bad", Del.ByCaption("##EUSED.TXT")->SubItem(2));

    // An empty folder gives an empty list; refilling clears the old rows.
    auto& Empty = static_cast<TFATDirectory&>(*FindChild(M.All(), "EMPTY"));
    Empty.FillListView(List, false);
    EXPECT_TRUE(List.Items.empty());
    // Each FillListView call clears the list once, so this second fill on the same list makes two
    // clears.
    EXPECT_EQ(2, List.Clears);
}

// A lost file shows a status only when its picture was decoded (good or bad).
TEST(Browser, ALostFileShowsOnlyItsDecodingStatusAndEntriesWithoutADateNoDate) {
    MountedBuilder M(SampleVolume());
    // FAT packs a date as (year - 1980) << 9, month << 5 and day, so this is (25 << 9) | (3 << 5)
    // | 3 = 12899. The time below packs hour << 11 and minute << 5, giving (12 << 11) | (30 << 5)
    // = 25536.
    const uint16_t March3rd2005 = uint16_t(((2005 - 1980) << 9) | (3 << 5) | 3);
    const uint16_t HalfPastTwelve = uint16_t((12 << 11) | (30 << 5));
    struct Case {
        const char* Name;
        bool Folder;
        uint16_t Date, Time;
        const char* Shown;
        uint8_t Status;
        const char* StatusShown;
    } Cases[] = {
        {"FILE0001.JPG", false, 0, 0, "", 0, ""},             // found by the scan: no entry, no date
        {"Lost Folder1", true, 0, 0, "", 0, ""},              // a lost folder has no entry either
        {"FILE0002.JPG", false, 0, HalfPastTwelve, "", 2, "bad"}, // a time without a day is no date
        {"FILE0003.JPG", false, March3rd2005, HalfPastTwelve, "03.03.2005 12:30", 1, "good"},
        {"FILE0004.JPG", false, March3rd2005, 0, "03.03.2005 00:00", 0, ""}, // midnight is a time
    };
    for (const Case& C : Cases) {
        std::unique_ptr<TNode> Node;
        if (C.Folder) {
            auto Dir = std::make_unique<TFATDirectory>();
            Dir->Name = C.Name, Dir->Kind = 2, Dir->Date = C.Date, Dir->Time = C.Time;
            Dir->Children = std::make_unique<NodeList>();
            Node = std::move(Dir);
        } else {
            auto File = std::make_unique<TFATFile>();
            File->Name = C.Name, File->Kind = 2, File->Status = C.Status, File->Size = 4096;
            File->Date = C.Date, File->Time = C.Time;
            Node = std::move(File);
        }
        // Every node is added to LostFiles, so one list shows every case together.
        M.Drive->LostFiles->Children->push_back(std::move(Node));
    }
    FakeListView List;
    static_cast<TFATDirectory&>(*M.Drive->LostFiles).FillListView(List, false);
    ASSERT_EQ(std::size(Cases), size_t(List.ItemCount()));
    // The rows are looked up by caption, because sorting may have changed their order.
    for (const auto& Item : List.Items) {
        const auto It = std::find_if(std::begin(Cases), std::end(Cases),
                                     [&](const Case& C) { return Item->Caption() == C.Name; });
        ASSERT_NE(It, std::end(Cases)) << Item->Caption();
        EXPECT_EQ(It->Shown, Item->SubItem(1)) << It->Name;
        EXPECT_EQ(It->StatusShown, Item->SubItem(2)) << It->Name;
    }
}

TEST(Browser, SortingThroughTheListInterface) {
    MountedBuilder M(SampleVolume());
    struct Case {
        int Column;
        bool Descending;
        std::vector<std::string> Expected;
    } Cases[] = {
        // Names: case does not separate b.txt from the others; folders first.
        {0, false, {"DCIM", "EMPTY", "10.TXT", "9.TXT", "b.txt"}},
        {0, true, {"b.txt", "9.TXT", "10.TXT", "EMPTY", "DCIM"}},
        // Sizes by number: 9 before 10; b.txt (1 byte) first.
        {1, false, {"DCIM", "EMPTY", "b.txt", "9.TXT", "10.TXT"}},
        // Descending puts the folders last.
        {1, true, {"10.TXT", "9.TXT", "b.txt", "DCIM", "EMPTY"}},
        // Dates in date order (1999, 2005, 2010), not in the order of the texts.
        {2, false, {"DCIM", "EMPTY", "10.TXT", "9.TXT", "b.txt"}},
        {2, true, {"b.txt", "9.TXT", "10.TXT", "DCIM", "EMPTY"}},
        // The status column sorts nothing: the order of the entries stays.
        {3, false, {"DCIM", "EMPTY", "9.TXT", "10.TXT", "b.txt"}},
        // A column beyond the list compares equal.
        {6, false, {"DCIM", "EMPTY", "9.TXT", "10.TXT", "b.txt"}},
    };
    for (const Case& C : Cases) {
        FakeListView List;
        List.SortColumn = C.Column;
        List.Descending = C.Descending;
        M.All().FillListView(List, false);
        EXPECT_EQ(C.Expected, List.Captions()) << "column " << C.Column << (C.Descending ? " desc" : "");
    }
}

TEST(Browser, CompareItemsOnDatesUsesTheFatDateNotTheText) {
    TFATFile Early, Late;
    Early.Date = FatImageBuilder::FatDate(2023, 12, 31); // 31.12.2023
    Late.Date = FatImageBuilder::FatDate(2024, 1, 2);    // 02.01.2024: its text sorts first
    FakeListItem A, B;
    A.Node = &Early;
    // The text for Early starts "31." and the text for Late starts "02.", so comparing the texts
    // would put Late first. The exact results -1, 1 and 0 show the comparison reads each node's
    // Date instead.
    A.Subs = {"1", DateText(Early), "", ""};
    B.Node = &Late;
    B.Subs = {"1", DateText(Late), "", ""};
    TFATDirectory Shown;
    EXPECT_EQ(-1, Shown.CompareItems(A, B, 2));
    EXPECT_EQ(1, Shown.CompareItems(B, A, 2));
    EXPECT_EQ(0, Shown.CompareItems(A, A, 2));
}

TEST(Browser, FillListItemFollowsTheNode) {
    MountedBuilder M(SampleVolume());
    FakeListView List;
    M.Deleted().FillListView(List, true);
    FakeListItem* Item = List.ByCaption("##OOD.TXT");
    ASSERT_TRUE(Item);
    auto* File = static_cast<TFATFile*>(Item->Data());
    // A leading 0xE5 byte is FAT's mark for a deleted entry, and the caption shows it as "##".
    File->Rename("\xE5" "ixed.txt");
    File->Size = 1234;
    // FillListItem rewrites the existing row from the node. It sets the sub-items rather than
    // appending more, so the count stays at four.
    File->FillListItem(*Item);
    EXPECT_EQ("##ixed.txt", Item->Caption());
    EXPECT_EQ("1234", Item->SubItem(0));
    EXPECT_EQ("good", Item->SubItem(2));
    EXPECT_EQ(4, Item->SubItemCount());
}
