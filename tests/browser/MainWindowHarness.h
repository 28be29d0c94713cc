#pragma once
// A main window for the window tests: settings in a fresh folder (never the user's), the
// window shown offscreen, the dialogs answered by scripts, no desktop launched.
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDrive.h"
#include "sector/TDevice.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QString>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

class MainWindowHarness {
public:
    MainWindowHarness() {
        ResetSectorTables();
        const char* Old = std::getenv("XDG_CONFIG_HOME");
        OldConfig = Old ? Old : "";
        HadConfig = Old != nullptr;
        setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
        Form = std::make_unique<TMainForm>();
        Form->OpenUrl = [this](const QUrl& Address) {
            Opened.push_back(Address);
            return true;
        };
        Form->RunDriveDialog = [this](TMainForm::DriveChoice& Choice) {
            ++DriveDialogRuns;
            if (PickLetterDrive) {
                // As the drive dialog offers them: the drives on drive-letter volumes.
                for (int I = 0; I < Form->DriveList->Count(); ++I) {
                    TCustomDrive* Drive = Form->DriveList->Items(I);
                    if (Drive->Device && Drive->Device->Kind == 1) {
                        Choice.SelectedDrive = static_cast<uint8_t>(I);
                        Choice.SelectedFATCopy = Drive->FATCopy; // the dialog hands over the drive's own
                        return true;
                    }
                }
                return false;
            }
            if (!DriveAnswer)
                return false;
            Choice = *DriveAnswer;
            return true;
        };
        Form->show();
        QApplication::processEvents();
    }
    ~MainWindowHarness() {
        Form.reset();
        if (HadConfig)
            setenv("XDG_CONFIG_HOME", OldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        ResetSectorTables();
    }

    QAction* Action(const char* Name) const {
        auto* A = Form->findChild<QAction*>(QLatin1String(Name));
        return A;
    }

    TempDir Config;
    std::unique_ptr<TMainForm> Form;
    std::vector<QUrl> Opened;
    int DriveDialogRuns = 0;
    // The drive dialog picks the first drive on a drive-letter volume, with its own reading
    // choice (FAT copy 1 on a FAT volume whose FAT is in use).
    bool PickLetterDrive = false;
    // Otherwise its answer; none cancels it.
    std::unique_ptr<TMainForm::DriveChoice> DriveAnswer;

private:
    std::string OldConfig;
    bool HadConfig = false;
};

} // namespace stickmend::test
