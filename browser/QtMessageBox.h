#pragma once
#include "ui/MessageBox.h"

class QWidget;

namespace stickmend {

// The engine's message boxes as Qt message boxes, with exactly the buttons asked for and
// their plain texts ("OK", "Cancel", "Yes", "No", "All", "Abort", "Retry", "Ignore").
//
// Closing a box with Esc or its close button gives the answer that changes nothing: "OK" for
// a box with only "OK", "Cancel" where there is one, "No" for "Yes"/"No" and "Yes"/"No"/"All",
// and "Abort" for the read-error prompt (the read is not retried).
//
// A failure's reason (ShowDetailed) is shown as a line under the fixed text. Captions, texts
// and buttons are shown in the user's language where the translations know them
// (EngineTexts); the read-error prompt names the sector, the device or image path, the
// system's reason and the error code.
class QtMessageBox : public MessageBox {
public:
    // Parent: the window the boxes are centred on (may be null).
    explicit QtMessageBox(QWidget* Parent = nullptr) : Parent(Parent) {}
    void SetParent(QWidget* P) { Parent = P; }

    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override;
    MessageResult ShowDetailed(const std::string& Caption, const std::string& Text,
                               const std::string& Detail, MessageIcon Icon,
                               MessageButtons Buttons) override;

private:
    QWidget* Parent;
};

} // namespace stickmend
