#pragma once
#include "sector/TStatusDialog.h"
#include "ui/StatusDialogView.h"

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace stickmend {

// The progress window shared by detection, the lost-data scan and saving. It shows the
// engine's TStatusDialog, which it owns: the caller's loop works on Dialog() (Setup, Show,
// StepProgress, RefreshDue, Cancelled, Hide) and the window follows, shown without being
// modal. "Cancel", Esc and the close box set Cancelled; the window stays until the caller
// hides it.
class TStatusDialogForm : public QDialog, public StatusDialogView {
    Q_OBJECT
public:
    explicit TStatusDialogForm(QWidget* Parent = nullptr);
    ~TStatusDialogForm() override;

    TStatusDialog& Dialog() { return Model; }

    void TextsChanged(const TStatusDialog& Dialog) override;
    void ProgressChanged(const TStatusDialog& Dialog) override;
    void VisibilityChanged(const TStatusDialog& Dialog) override;

    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QProgressBar* ProgressBar1;
    QLabel* Label5;
    QPushButton* CancelBtn;

protected:
    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    TStatusDialog Model;
};

} // namespace stickmend
