/*
 * Routes message boxes to the process-wide receiver, held in a function-local static pointer, and
 * answers with the first button of each button set when no receiver is set.
 */
#include "ui/MessageBox.h"

namespace stickmend {

namespace {
MessageBox*& Receiver() {
    static MessageBox* R = nullptr;
    return R;
}
} // namespace

void SetMessageBox(MessageBox* R) { Receiver() = R; }
MessageBox* GetMessageBox() { return Receiver(); }

// Yes for the three Yes sets and Abort for AbortRetryIgnore; Ok and OkCancel reach the default and
// get Ok.
MessageResult DefaultAnswer(MessageButtons Buttons) {
    switch (Buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
    case MessageButtons::YesNoAll:
        return MessageResult::Yes;
    case MessageButtons::AbortRetryIgnore:
        return MessageResult::Abort;
    default:
        return MessageResult::Ok;
    }
}

MessageResult ShowMessage(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                          MessageButtons Buttons) {
    if (Receiver())
        return Receiver()->Show(Caption, Text, Icon, Buttons);
    return DefaultAnswer(Buttons);
}

// Without a receiver the detail is dropped, and the box gets the same default answer as
// ShowMessage gives.
MessageResult ShowMessageDetailed(const std::string& Caption, const std::string& Text,
                                  const std::string& Detail, MessageIcon Icon,
                                  MessageButtons Buttons) {
    if (Receiver())
        return Receiver()->ShowDetailed(Caption, Text, Detail, Icon, Buttons);
    return DefaultAnswer(Buttons);
}

} // namespace stickmend
