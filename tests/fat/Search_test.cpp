/*
 * Exercises the drive's find-files search through a fake find dialog. SearchVolume builds a small
 * FAT image with live and deleted entries, mounts it and hangs a lost folder and a lost file under
 * LostFiles. Its Search method runs FindFiles with a prepared pattern and returns the names the
 * dialog collected. The tests check the order in which the deleted, lost and live walks report
 * hits and which names each typed pattern matches. They also check how cancelling before or during
 * the walk ends the search, the scanning labels, and that hits become childless copies under the
 * searched-files node that can be expanded again.
 */
#include "fat/DisplayName.h"
#include "fat/Wildcard.h"
#include "tests/fat/BrowserFakes.h"
#include "tests/fat/DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// root: XABCX.DAT, ABC.TXT, AC.TXT, NODOT, DCIM/ (ABD.JPG), deleted XOLD/ (with deleted
// XGONE.TXT), deleted XDEL.TXT, and a lost folder and file under "Lost Files".
struct SearchVolume {
    FatImageBuilder B{16, 5000};
    std::unique_ptr<MountedBuilder> M;
    SearchVolume() {
        B.AddFile(B.RootDir(), "XABCX.DAT", "1");
        B.AddFile(B.RootDir(), "ABC.TXT", "2");
        B.AddFile(B.RootDir(), "AC.TXT", "3");
        B.AddFile(B.RootDir(), "NODOT", "4");
        uint32_t Dcim = B.AddDirectory(B.RootDir(), "DCIM");
        B.AddFile(Dcim, "ABD.JPG", "5");
        uint32_t Old = B.AddDirectory(B.RootDir(), "XOLD", true);
        B.AddFile(Old, "XGONE.TXT", "6", true);
        B.AddFile(B.RootDir(), "XDEL.TXT", "7", true);
        // Mounting comes after every AddFile call; the lost entries are attached afterwards
        // because they hang off the mounted drive's LostFiles node.
        M = std::make_unique<MountedBuilder>(B);
        auto LostDir = std::make_unique<TFATDirectory>();
        LostDir->Name = "FOLDER0001";
        LostDir->Kind = 2;
        LostDir->Drive = M->Drive;
        LostDir->Parent = M->Drive->LostFiles.get();
        // The lost folder points at the DCIM cluster, so searching inside it reads ABD.JPG; that
        // is why ABD.JPG is reported twice in the star test.
        LostDir->FirstCluster = Dcim;
        auto LostFile = std::make_unique<TFATFile>();
        LostFile->Name = "FILE0001.JPG";
        LostFile->Kind = 2;
        LostFile->Drive = M->Drive;
        LostFile->Parent = M->Drive->LostFiles.get();
        M->Drive->LostFiles->Children->push_back(std::move(LostDir));
        M->Drive->LostFiles->Children->push_back(std::move(LostFile));
    }
    std::vector<std::string> Search(const std::string& Typed) {
        FakeFindDialog Dialog;
        // The star test passes an empty text here and expects every entry, so the pattern prepared
        // from it matches all names.
        Dialog.ThePattern = PrepareFindPattern(Typed);
        // A started search makes FindFiles return true, and the dialog must be hidden once it
        // ends; the hits are copied out of the dialog before it goes out of scope.
        EXPECT_TRUE(M->Drive->FindFiles(Dialog));
        EXPECT_TRUE(Dialog.Hidden);
        std::vector<std::string> Found = Dialog.Found;
        return Found;
    }
};

bool Has(const std::vector<std::string>& V, const std::string& S) { return std::find(V.begin(), V.end(), S) != V.end(); }

} // namespace

TEST(Search, StarFindsEveryEntryInTheWalkOrder) {
    SearchVolume V;
    std::vector<std::string> Found = V.Search("");
    // Deleted tree first (only deleted folders are hits there), then the lost entries, then
    // every live entry.
    EXPECT_EQ((std::vector<std::string>{"##OLD", "##GONE.TXT", "##DEL.TXT", "FOLDER0001", "ABD.JPG", "FILE0001.JPG",
                                        "XABCX.DAT", "ABC.TXT", "AC.TXT", "NODOT", "DCIM", "ABD.JPG"}),
              Found);
    // Each reported name must have exactly one child under SearchedFiles, and every copy's Parent
    // must be re-pointed at that node rather than at its original parent.
    auto& Searched = *V.M->Drive->SearchedFiles;
    ASSERT_EQ(Found.size(), Searched.Children->size());
    for (auto& Node : *Searched.Children) {
        if (auto* D = dynamic_cast<TFATDirectory*>(Node.get())) {
            EXPECT_FALSE(D->Children); // copies without children
            EXPECT_EQ(&Searched, D->Parent);
        } else {
            EXPECT_EQ(&Searched, static_cast<TFATFile&>(*Node).Parent);
        }
    }
    // True because the hits include folders such as ##OLD, FOLDER0001 and DCIM.
    EXPECT_TRUE(Searched.HasSubdirectories());
    // The walks read the volume for their time only.
    EXPECT_FALSE(V.M->Drive->AllFiles->Children);
    EXPECT_FALSE(V.M->Drive->DeletedFiles->Children);
}

TEST(Search, TheMatchingTableThroughTheDialogsPattern) {
    SearchVolume V;
    // abc matches anywhere in a name and ignores case (XABCX.DAT). A ? takes exactly one
    // character, so a?c misses AC.TXT. *.* needs a dot, which leaves out NODOT and both folders.
    // ##* matches the names that deleted entries are shown under.
    struct Case {
        const char* Typed;
        std::vector<std::string> In, Out;
    } Cases[] = {
        {"abc", {"XABCX.DAT", "ABC.TXT"}, {"AC.TXT"}},
        {"a?c", {"ABC.TXT"}, {"AC.TXT"}},
        {"*.*", {"ABC.TXT", "ABD.JPG"}, {"NODOT", "DCIM", "FOLDER0001"}},
        {"abc.txt", {"ABC.TXT"}, {"XABCX.DAT"}},
        {"##*", {"##DEL.TXT", "##OLD"}, {"ABC.TXT"}},
    };
    for (const Case& C : Cases) {
        std::vector<std::string> Found = V.Search(C.Typed);
        for (auto& N : C.In)
            EXPECT_TRUE(Has(Found, N)) << C.Typed << " should find " << N;
        for (auto& N : C.Out)
            EXPECT_FALSE(Has(Found, N)) << C.Typed << " should not find " << N;
    }
    // A star cannot supply the literal x that follows it, so an empty string against *x gives no
    // match.
    EXPECT_FALSE(MatchesWildcard("", "*x"));
}

// A dialog that is not started makes FindFiles return false and leaves the earlier search's hits
// under SearchedFiles untouched.
TEST(Search, CancellingTheDialogKeepsTheEarlierHits) {
    SearchVolume V;
    V.Search("abc");
    size_t Before = V.M->Drive->SearchedFiles->Children->size();
    ASSERT_GT(Before, 0u);
    FakeFindDialog Dialog;
    Dialog.Start = false;
    EXPECT_FALSE(V.M->Drive->FindFiles(Dialog));
    EXPECT_EQ(Before, V.M->Drive->SearchedFiles->Children->size());
}

TEST(Search, CancelDuringTheWalkStopsEveryWalkAtItsNextEntry) {
    SearchVolume V;
    FakeFindDialog Dialog;
    // The dialog cancels once two hits are reported; FindFiles still returns true, and the lost
    // and live walks add nothing more.
    Dialog.CancelAfter = 2;
    EXPECT_TRUE(V.M->Drive->FindFiles(Dialog));
    EXPECT_EQ((std::vector<std::string>{"##OLD", "##GONE.TXT"}), Dialog.Found);
    EXPECT_EQ(2u, V.M->Drive->SearchedFiles->Children->size());
    EXPECT_TRUE(Dialog.Hidden);
}

TEST(Search, TheScanningLabelShowsTheShortenedPath) {
    SearchVolume V;
    FakeFindDialog Dialog;
    ASSERT_TRUE(V.M->Drive->FindFiles(Dialog));
    // A label is the walk's root name followed by the path inside it; the lost walk shows only its
    // root name.
    EXPECT_TRUE(Has(Dialog.Scanned, "Deleted Files\\##OLD"));
    EXPECT_TRUE(Has(Dialog.Scanned, "All Files\\DCIM"));
    EXPECT_TRUE(Has(Dialog.Scanned, "Lost Files"));
}

TEST(Search, AFoundFolderExpandsUnderSearchedFilesAlsoWhenItsOriginalWasExpanded) {
    FatImageBuilder B{16, 5000};
    uint32_t Dcim = B.AddDirectory(B.RootDir(), "DCIM");
    B.AddDirectory(Dcim, "2024");
    MountedBuilder M(B);
    FakeTreeView Tree;
    M.Drive->BuildTree(Tree);
    // The user opens All files and DCIM first.
    M.All().ExpandNode(Tree, Tree.Roots[0], false);
    FakeTreeNode* DcimNode = Tree.Roots[0]->Children.at(0);
    DcimNode->Data->ExpandNode(Tree, DcimNode, false);
    // The original DCIM is already expanded, yet the found copy must read its own children when it
    // is opened rather than reuse the original's.
    ASSERT_EQ(1, DcimNode->Data->Expanded);

    FakeFindDialog Dialog;
    Dialog.ThePattern = PrepareFindPattern("dcim");
    ASSERT_TRUE(M.Drive->FindFiles(Dialog));
    // The test relies on BuildTree putting the searched-files root at index 3.
    FakeTreeNode* SearchedNode = Tree.Roots[3];
    M.Drive->SearchedFiles->ExpandNode(Tree, SearchedNode, false);
    ASSERT_EQ((std::vector<std::string>{"DCIM"}), FakeTreeView::Captions(SearchedNode));
    FakeTreeNode* Found = SearchedNode->Children[0];
    // The copy holds no children yet still reports HasChildren, so the tree shows an expander for
    // it.
    EXPECT_TRUE(Found->HasChildren);
    // Opening the hit reads it again and shows its subfolder.
    Found->Data->ExpandNode(Tree, Found, false);
    EXPECT_EQ((std::vector<std::string>{"2024"}), FakeTreeView::Captions(Found));
}

TEST(Search, FoldersNestedDeepAreSearchedWithShortenedLabels) {
    const uint32_t Depth = 1000;
    MountedBuilder M(NestedFolders(Depth));
    FakeFindDialog Dialog;
    Dialog.ThePattern = PrepareFindPattern("");
    // The search runs on a 256 KiB stack, so walking 1000 nested folders has to fit within it.
    RunOnSmallStack(256 * 1024, [&] { EXPECT_TRUE(M.Drive->FindFiles(Dialog)); });
    // Under the empty pattern, each of the 1000 folders is one hit.
    EXPECT_EQ(Depth, Dialog.Found.size());
    // The last label belongs to the deepest folder: the root name, then "...", then the last eight
    // D names.
    ASSERT_FALSE(Dialog.Scanned.empty());
    // The deepest folder's path holds 1000 names; the label keeps its head and its tail.
    EXPECT_EQ("All Files\\...\\D\\D\\D\\D\\D\\D\\D\\D", Dialog.Scanned.back());
}
