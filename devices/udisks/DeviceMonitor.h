#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;

namespace stickmend {

class UDisksService;

// Tells the program that a device was plugged in or pulled out: from udisks2's signals where
// it runs (for as long as the program runs), else by looking at the block devices of sysfs
// every two seconds while a window that lists devices (the drive dialog, the Stickcopy window)
// is shown or the main window shows a drive. A device that is replaced while its name stays
// (a new medium, a loop device detached or attached again) counts as a change too.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    // Service may be null (no udisks2: sysfs only); it is not owned.
    explicit DeviceMonitor(UDisksService* Service, QObject* Parent = nullptr);

    // Follows udisks2's signals from now on; false when it does not run.
    bool Listen();
    // Window shows and hides; without udisks2, sysfs is looked at while any window is shown.
    void Start(const QObject* Window);
    void Stop(const QObject* Window);
    bool Polling() const;

    // Where the block devices are looked for without udisks2, and how often.
    QString SysRoot = QStringLiteral("/sys");
    int PollMilliseconds = 2000;

signals:
    void Changed();

private:
    QStringList BlockNames() const;
    void Poll();

    UDisksService* Service;
    QTimer* Timer;
    QSet<const QObject*> Windows;
    bool Listening = false;
    QStringList Known;
};

} // namespace stickmend
