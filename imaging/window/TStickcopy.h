#pragma once
#include "imaging/BlockCopy.h"
#include "imaging/BlockCopyHost.h"
#include "devices/MountedFileSystems.h"
#include "ui/MessageBox.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace stickmend {

class DoDDThread;

// The Stickcopy window of the disk imaging tool: images a removable drive of the volume table
// into a file (Image), writes a file onto it (Restore) or fills it with zeros (LLFormat), one
// block copy at a time on a worker thread, with a running byte count, a log and Stop.
//
// A stay-on-top window, created once and hidden; show() brings it up without making it modal.
// Closing it only hides it: a run goes on, and showing it again shows the run's state.
// Destroying it during a run stops the run and waits for its current block.
//
// The worker reaches the window only through queued calls on the window's thread (progress
// texts, the end of the run, the return to idle, the result), and through StopRequested.
class TStickcopy : public QWidget, public BlockCopyHost {
    Q_OBJECT

  public:
    explicit TStickcopy(QWidget* Parent = nullptr);
    ~TStickcopy() override;

    // Controls, named after the window's design.
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btn1 = nullptr; // Image
    QToolButton* btn2 = nullptr; // Restore
    QToolButton* btn3 = nullptr; // LLFormat
    QToolButton* btn4 = nullptr; // Refresh
    QToolButton* btn5 = nullptr; // Stop
    QListWidget* lv1 = nullptr;  // removable drives
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* mmo1 = nullptr; // run log
    QStatusBar* stat1 = nullptr;
    QFileDialog* dlgSave1 = nullptr; // "Save Disk Image"
    QFileDialog* dlgOpen1 = nullptr; // "Open the Image file"
    // Pictures 1 Refresh, 2 Image, 3 Restore, 4 LLFormat, 5 drive, 6 Stop; 0 the window's.
    QList<QIcon> il1;

    // The run's names: written by the window's thread before a run starts and left alone while
    // it goes on.
    std::string DrivePath;      // "\\.\E:"
    std::string ImageFileName;  // target of Image
    std::string SourceFileName; // source of Restore
    int32_t CopyMode = 0;       // 1 Image, 2 Restore, 3 LLFormat

    // Where the window's message boxes go; null: Qt message boxes over this window.
    MessageBox* Boxes = nullptr;

    // Event handlers.
    void FormCreate();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void lv1Change(QListWidgetItem* Item);

    // The removable volumes of the volume table, A: left out.
    void FillDriveList();

    // The status bar's text.
    QString StatusText() const;
    // True from a confirmed start until the run's return to idle.
    bool Running() const;
    // Before the program quits: during an image run, asks whether the part of the image
    // written so far is kept (No, the default, removes it when the run has stopped). False
    // when the user cancels quitting; true at once when no image is being made.
    bool ConfirmQuit();

    // BlockCopyHost, called on the worker thread.
    void EndOfRun(const std::string& Suffix) override;
    void ReturnToIdle() override;

  signals:
    // The window was shown (true) or hidden (false): the program watches for devices plugged
    // in or pulled out meanwhile, and then refreshes the list.
    void Showing(bool On);
    // A run's result has been shown (after its return to idle); for tests and the main window.
    void RunFinished();

  protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

  private:
    QToolButton* AddButton(const QString& Name, const QString& Caption, int Picture,
                           void (TStickcopy::*Handler)());
    QListWidgetItem* SelectedDrive() const;
    // The selected drive item, or none after telling the user to select one.
    QListWidgetItem* ChosenDrive();
    // The Yes/No warning before a run that overwrites the drive, naming it whole (source,
    // size, model, label); No is the default. True for Yes.
    // Names the file systems mounted from the drive's device, which are unmounted before the
    // run (UnmountBeforeWrite).
    bool ConfirmErase(const std::string& ItemCaption);
    // Unmounts what ConfirmErase named, through udisks2; false (after telling why, with
    // nothing written) when one stays mounted.
    bool UnmountBeforeWrite(const std::string& ItemCaption);
    std::vector<MountedFileSystem> PendingUnmount;
    // Marks the window running, logs the drive's caption and SecondLogLine, starts the worker.
    void BeginRun(const std::string& ItemCaption, const std::string& SecondLogLine);
    // A box over this window; Default is the button that Enter presses in a Yes/No box.
    MessageResult Box(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                      MessageButtons Buttons, MessageResult Default = MessageResult::Yes);
    void AddLog(const std::string& Line);
    void SetRunning(bool On);
    // Starts the worker for the names set; a refusal found before (Refuse) starts nothing.
    void StartRun();
    void Refuse(const std::string& LogLine, const std::string& Text);
    // What the result of a run is told about: its number, drive caption, mode and file.
    struct RunInfo {
        uint64_t Number = 0;
        std::string Caption;
        int32_t Mode = 0;
        std::string File;
    };
    // On the window's thread, after the worker's last call: refusals and failures in the log
    // and in a message box.
    void ShowResult(const RunInfo& Run, const BlockCopyResult& Result);
    void ShowProgress();
    void SetStatus(const QString& Text);

    QLabel* StatusLabel = nullptr;
    std::unique_ptr<DoDDThread> Worker;
    uint64_t RunNumber = 0; // of the latest run started
    std::string RunCaption; // the drive item's caption of the run being started
    // Set by ConfirmQuit: the partial image to remove once the worker has stopped.
    std::string RemoveWhenStopped;
    // The user stopped (Stop) or is quitting: the result does not ask again.
    bool QuitAnswered = false;
    // The end of an image run stopped by the user: asks whether its partial file stays.
    void AskToKeepPartialImage(const std::string& Drive, const std::string& File, uint64_t Bytes);

    // The latest progress text from the worker, shown by at most one queued call at a time.
    std::mutex ProgressLock;
    std::string PendingText;
    std::atomic<bool> ProgressQueued{false};
};

} // namespace stickmend
