#pragma once
// Drives a modal dialog from inside its own event loop: Inside runs once the loop is going,
// and the dialog is closed with Cancel afterwards if Inside left it open, so a failing test
// never hangs in exec().
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace stickmend::test {

template <typename Result>
Result RunModal(QDialog& Dialog, const std::function<Result()>& Exec,
                const std::function<void()>& Inside) {
    QTimer::singleShot(0, &Dialog, [&Dialog, Inside] {
        Inside();
        if (Dialog.isVisible())
            Dialog.reject();
    });
    return Exec();
}

} // namespace stickmend::test
