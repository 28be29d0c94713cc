// Filling and sorting the main window's file list with one folder of 10,000 entries (or
// BENCH_ENTRIES), through the real window offscreen: the folder's first fill (reading the
// directory from the image), a second fill, a sort by each column both ways, Select All with
// its status texts. Prints milliseconds per step; the goal is well under a second each.
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListView.h"
#include "browser/QtFileTypes.h"
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "fat/TCustomDirectory.h"
#include "fat/TCustomDrive.h"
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
    char Dir[] = "/tmp/stickmend-listbench-XXXXXX";
    if (!mkdtemp(Dir))
        return 2;
    const std::string Image = std::string(Dir) + "/big.img";
    {
        // FAT32 with one folder of Entries files: long names, sizes and dates that differ.
        test::FatImageBuilder B(32, 70000);
        const uint32_t Folder = B.AddDirectory(B.RootDir(), "BIG", false, "Big folder", uint32_t(Entries) * 3 / 16 + 8);
        static const char* const Ext[] = {"JPG", "TXT", "PDF", "PNG", "MP3", "DOC", "ZIP", "HTM"};
        for (int I = 0; I < Entries; ++I) {
            char Short[16], Long[64];
            std::snprintf(Short, sizeof Short, "F%07d.%s", I, Ext[I % 8]);
            std::snprintf(Long, sizeof Long, "File number %05d of the bench.%s", (I * 7919) % Entries, Ext[I % 8]);
            const std::string Data(size_t(I % 5 == 0 ? 0 : 1 + (I * 37) % 400), 'x');
            B.AddFile(Folder, Short, Data, I % 10 == 3, Long, test::FatImageBuilder::FatTime(I % 24, I % 60, 0),
                      test::FatImageBuilder::FatDate(1990 + I % 30, 1 + I % 12, 1 + I % 28));
        }
        B.WriteFile(Image);
    }

    QtFileTypes Types;
    SetFileTypes(&Types);
    double Open = 0, First = 0, Second = 0, Deleted = 0, SelectAll = 0;
    double Sorts[5][2] = {};
    int Shown = 0;
    {
        TMainForm Form;
        Form.ImagePaths = {Image};
        Form.RunDriveDialog = [&Form](TMainForm::DriveChoice& Choice) {
            for (int I = 0; I < Form.DriveList->Count(); ++I)
                if (Form.DriveList->Items(I)->Device->Kind == 1) {
                    Choice.SelectedDrive = uint8_t(I);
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
        auto* BigNode = BrowserTree::NodeOf(Form.AllFilesNode->child(0));
        Form.CurrentNode = BigNode;
        First = Time([&] { BigNode->Data->FillListView(*Form.ListView1, false); });
        Second = Time([&] { BigNode->Data->FillListView(*Form.ListView1, false); });
        Shown = Form.ListView1->ItemCount();
        for (int Column = 0; Column < 5; ++Column) {
            Sorts[Column][0] = Time([&] { Form.ListView1ColumnClick(Column); });
            Sorts[Column][1] = Time([&] { Form.ListView1ColumnClick(Column); });
        }
        QApplication::processEvents();
        SelectAll = Time([&] { Form.MenuSelectAllClick(); });
        Form.TreeView->expandItem(Form.DeletedFilesNode);
        auto* DeletedBig = BrowserTree::NodeOf(Form.DeletedFilesNode->child(0));
        Deleted = Time([&] { DeletedBig->Data->FillListView(*Form.ListView1, true); });
    }
    SetFileTypes(nullptr);
    std::remove(Image.c_str());
    rmdir(Dir);

    std::printf("file list, one folder of %d entries (%d live shown)\n", Entries, Shown);
    std::printf("%-36s %9s\n", "step", "ms");
    std::printf("%-36s %9.1f\n", "open drive (detection, tree)", Open);
    std::printf("%-36s %9.1f\n", "first fill (reads the folder)", First);
    std::printf("%-36s %9.1f\n", "second fill", Second);
    std::printf("%-36s %9.1f\n", "fill with deleted entries", Deleted);
    static const char* const Names[] = {"name", "size", "date", "status", "type"};
    for (int C = 0; C < 5; ++C)
        std::printf("sort by %-8s asc %8.1f   desc %8.1f\n", Names[C], Sorts[C][0], Sorts[C][1]);
    std::printf("%-36s %9.1f\n", "select all + status texts", SelectAll);
    return 0;
}
