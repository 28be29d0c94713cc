#pragma once
#include <string>

namespace stickmend {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoAll, AbortRetryIgnore };
enum class MessageResult { Ok, Cancel, Yes, No, All, Abort, Retry, Ignore };

// Message boxes and prompts that the engine shows: the GUI answers with a real box, the CLI
// on a terminal or by its options, the tests by a script.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual MessageResult Show(const std::string& Caption, const std::string& Text,
                               MessageIcon Icon, MessageButtons Buttons) = 0;
    // A box whose failure has a reason in the system's words (Detail, e.g. "Permission
    // denied"), shown apart from the fixed text. A receiver that shows no details shows the
    // box as Show does.
    virtual MessageResult ShowDetailed(const std::string& Caption, const std::string& Text,
                                       const std::string& Detail, MessageIcon Icon,
                                       MessageButtons Buttons) {
        (void)Detail;
        return Show(Caption, Text, Icon, Buttons);
    }
};

// The process-wide receiver; with none set, every box answers its first button (Ok, Yes,
// Abort): a read error is never retried, and a question is taken as confirmed. Every front end
// (the windows, the CLI, the tests) sets its own receiver before it runs engine work.
void SetMessageBox(MessageBox* Receiver);
// The answer a box gets when nobody is there to give one: its first button.
MessageResult DefaultAnswer(MessageButtons Buttons);
MessageBox* GetMessageBox();
MessageResult ShowMessage(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                          MessageButtons Buttons = MessageButtons::Ok);
// A box with the reason of a failure (MessageBox::ShowDetailed).
MessageResult ShowMessageDetailed(const std::string& Caption, const std::string& Text,
                                  const std::string& Detail, MessageIcon Icon,
                                  MessageButtons Buttons = MessageButtons::Ok);

} // namespace stickmend
