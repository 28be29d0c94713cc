#pragma once
#include "ui/FindDialog.h"

#include <QDialog>

#include <string>

class QEventLoop;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace stickmend {

// "Find": asks for a name pattern and shows the search while the volume's FindFiles walks
// the categories. Created once and hidden between searches.
//
// Execute shows the dialog without making it modal and waits in a nested event loop (the
// main window stays usable) until "Search" or "Cancel" is pressed. Esc presses "Cancel".
// The window's close box also acts as "Cancel": before a search it ends Execute with false,
// during a search it stops the walk at the next entry (the hits so far stay); the window
// hides at once either way.
class TFindDialog : public QDialog, public FindDialog {
    Q_OBJECT
public:
    explicit TFindDialog(QWidget* Parent = nullptr);
    ~TFindDialog() override;

    // FindDialog
    bool Execute() override;
    std::string Pattern() const override { return FPattern; }
    void AddFound(const std::string& Name) override;
    void SetLabelScanning(const std::string& Text) override;
    bool CancelRequested() const override { return FCancelRequested; }
    void Hide() override;

    // "Search": the typed text becomes the pattern ("" gives "*", a text without "." is
    // wrapped in "*"), the edit and the button are disabled and Cancel takes the focus.
    void ButtonSearchClick();
    // "Cancel" (also Esc and the close box).
    void ButtonCancelClick();

    bool SearchStarted = false;

    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* EditName;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* LabelScanning;
    QLabel* Label4;
    QLabel* LabelHits;
    QLabel* Label5;
    QListWidget* ListBoxFound;
    QPushButton* ButtonSearch;
    QPushButton* ButtonCancel;

    // Lines of ListBoxFound kept in view at the end of the list.
    static constexpr int VisibleHits = 5;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    bool FCancelRequested = false;
    std::string FPattern;
    QEventLoop* Waiting = nullptr; // the loop of a running Execute
    void EndWait();
};

} // namespace stickmend
