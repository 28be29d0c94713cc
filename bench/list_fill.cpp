// Filling and sorting the main window's file list with one folder of 10,000 entries (or
// BENCH_ENTRIES), through the real window offscreen: the folder's first fill (reading the
// directory from the image), a second fill, a sort by each column both ways, Select All with
// its status texts. Prints milliseconds per step; the goal is well under a second each.
// A time is worth nothing if the step did less than asked: the bench checks that every live
// entry of the folder is listed (every deleted one in the deleted view), that each sort leaves
// every row in order, and that Select All selected every row; a wrong count fails the run
// (exit status 1) with a line that says what was wrong.
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListView.h"
#include "browser/QtFileTypes.h"
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "sector/TDevice.h"
#include "tests/fixtures/FatImageBuilder.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace stickmend;

namespace {

double Millis(std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Since).count();
}

int Failures = 0;

void Check(bool Good, const std::string& What) {
    if (!Good) {
        std::fprintf(stderr, "list_fill: FAILED: %s\n", What.c_str());
        ++Failures;
    }
}

// Whether the list's rows stand in the order the main window's compare asks for.
bool InOrder(TMainForm& Form, int& FirstWrong) {
    for (int I = 0; I + 1 < Form.ListView1->ItemCount(); ++I)
        if (Form.ListView1Compare(*Form.ListView1->Item(I), *Form.ListView1->Item(I + 1)) > 0) {
            FirstWrong = I;
            return false;
        }
    return true;
}

template <typename F> double Time(F&& Step) {
    auto Start = std::chrono::steady_clock::now();
    Step();
    return Millis(Start);
}

} // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    const int Entries = std::getenv("BENCH_ENTRIES") ? std::atoi(std::getenv("BENCH_ENTRIES")) : 10000;
    if (Entries < 1) {
        std::fprintf(stderr, "list_fill: BENCH_ENTRIES must be a positive number\n");
        return 2;
    }
    int DeletedEntries = 0;
    char Dir[] = "/tmp/stickmend-listbench-XXXXXX";
    if (!mkdtemp(Dir))
        return 2;
    const std::string Image = std::string(Dir) + "/big.img";
    {
        // FAT32 with one folder of Entries files: long names, sizes and dates that differ. Each
        // file takes four records (three for its long name), 16 to a 512-byte cluster, so the
        // folder gets Entries / 4 clusters and some to spare; the data follows it.
        test::FatImageBuilder B(32, uint32_t(Entries) * 3 / 10 + uint32_t(Entries) + 70000);
        const uint32_t Folder = B.AddDirectory(B.RootDir(), "BIG", false, "Big folder", uint32_t(Entries) / 4 + 8);
        static const char* const Ext[] = {"JPG", "TXT", "PDF", "PNG", "MP3", "DOC", "ZIP", "HTM"};
        for (int I = 0; I < Entries; ++I) {
            char Short[16], Long[64];
            std::snprintf(Short, sizeof Short, "F%07d.%s", I, Ext[I % 8]);
            std::snprintf(Long, sizeof Long, "File number %05d of the bench.%s", (I * 7919) % Entries, Ext[I % 8]);
            const std::string Data(size_t(I % 5 == 0 ? 0 : 1 + (I * 37) % 400), 'x');
            DeletedEntries += I % 10 == 3;
            B.AddFile(Folder, Short, Data, I % 10 == 3, Long, test::FatImageBuilder::FatTime(I % 24, I % 60, 0),
                      test::FatImageBuilder::FatDate(1990 + I % 30, 1 + I % 12, 1 + I % 28));
        }
        B.WriteFile(Image);
    }

    QtFileTypes Types;
    SetFileTypes(&Types);
    double Open = 0, First = 0, Second = 0, Deleted = 0, SelectAll = 0;
    double Sorts[5][2] = {};
    int Shown = 0, ShownDeleted = 0;
    bool SortAscending[5][2] = {};
    {
        TMainForm Form;
        Form.ImagePaths = {Image};
        Form.RunDriveDialog = [&Form](TMainForm::DriveChoice& Choice) {
            for (int I = 0; I < Form.DriveList->Count(); ++I)
                if (Form.DriveList->Items(I)->Device->Kind == 1) {
                    Choice.SelectedDrive = uint8_t(I);
                    // The folder is read through its chain in the first FAT, as the drive
                    // dialog presets it (copy 0 would read consecutive clusters and stop
                    // where a cluster does not look like a folder).
                    Choice.SelectedFATCopy = 1;
                    return true;
                }
            return false;
        };
        Form.show();
        Open = Time([&] { Form.MenuDriveClick(); });
        if (!Form.CurrentDrive) {
            std::fprintf(stderr, "the bench volume did not open\n");
            return 1;
        }
        Form.TreeView->expandItem(Form.AllFilesNode);
        if (Form.AllFilesNode->childCount() != 1) {
            std::fprintf(stderr, "list_fill: FAILED: the root shows %d folders, not the one of the bench\n",
                         Form.AllFilesNode->childCount());
            return 1;
        }
        auto* BigNode = BrowserTree::NodeOf(Form.AllFilesNode->child(0));
        Form.CurrentNode = BigNode;
        First = Time([&] { BigNode->Data->FillListView(*Form.ListView1, false); });
        Check(Form.ListView1->ItemCount() == Entries - DeletedEntries,
              "the first fill listed " + std::to_string(Form.ListView1->ItemCount()) + " rows, not the " +
                  std::to_string(Entries - DeletedEntries) + " live entries");
        Second = Time([&] { BigNode->Data->FillListView(*Form.ListView1, false); });
        Shown = Form.ListView1->ItemCount();
        Check(Shown == Entries - DeletedEntries, "the second fill listed " + std::to_string(Shown) +
                                                     " rows, not the " + std::to_string(Entries - DeletedEntries) +
                                                     " live entries");
        for (int Column = 0; Column < 5; ++Column)
            for (int Click = 0; Click < 2; ++Click) {
                Sorts[Column][Click] = Time([&] { Form.ListView1ColumnClick(Column); });
                SortAscending[Column][Click] = Form.SortAscending;
                int Wrong = -1;
                Check(InOrder(Form, Wrong), "after the sort by column " + std::to_string(Column) + " row " +
                                                std::to_string(Wrong) + " stands before a row it sorts after");
                Check(Form.ListView1->ItemCount() == Shown, "a sort changed the number of rows");
            }
        QApplication::processEvents();
        SelectAll = Time([&] { Form.MenuSelectAllClick(); });
        Check(Form.ListView1->SelectedCount() == Shown, "Select All selected " +
                                                            std::to_string(Form.ListView1->SelectedCount()) +
                                                            " of " + std::to_string(Shown) + " rows");
        Form.TreeView->expandItem(Form.DeletedFilesNode);
        if (Form.DeletedFilesNode->childCount() != 1) {
            std::fprintf(stderr, "list_fill: FAILED: the deleted view shows %d folders, not the one of the bench\n",
                         Form.DeletedFilesNode->childCount());
            return 1;
        }
        auto* DeletedBig = BrowserTree::NodeOf(Form.DeletedFilesNode->child(0));
        Deleted = Time([&] { DeletedBig->Data->FillListView(*Form.ListView1, true); });
        // The deleted view lists the folder's deleted entries.
        ShownDeleted = Form.ListView1->ItemCount();
        Check(ShownDeleted == DeletedEntries, "the deleted view listed " + std::to_string(ShownDeleted) +
                                                  " rows, not the " + std::to_string(DeletedEntries) + " deleted entries");
    }
    SetFileTypes(nullptr);
    if (std::getenv("BENCH_KEEP"))
        std::fprintf(stderr, "list_fill: the image is kept: %s\n", Image.c_str());
    else {
        std::remove(Image.c_str());
        rmdir(Dir);
    }

    std::printf("file list, one folder of %d entries (%d live listed, %d deleted listed)\n", Entries,
                Shown, ShownDeleted);
    std::printf("%-36s %9s\n", "step", "ms");
    std::printf("%-36s %9.1f\n", "open drive (detection, tree)", Open);
    std::printf("%-36s %9.1f\n", "first fill (reads the folder)", First);
    std::printf("%-36s %9.1f\n", "second fill", Second);
    std::printf("%-36s %9.1f\n", "fill with deleted entries", Deleted);
    static const char* const Names[] = {"name", "size", "date", "status", "type"};
    for (int C = 0; C < 5; ++C)
        for (int Click = 0; Click < 2; ++Click)
            std::printf("sort by %-8s %-19s %9.1f\n", Names[C], SortAscending[C][Click] ? "ascending" : "descending",
                        Sorts[C][Click]);
    std::printf("%-36s %9.1f\n", "select all + status texts", SelectAll);
    if (Failures) {
        std::fprintf(stderr, "list_fill: %d check(s) failed: the times above do not measure the whole work\n",
                     Failures);
        return 1;
    }
    return 0;
}
