#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

namespace stickmend {

class UDisksService;

// Tells the windows that list devices (the drive dialog, the Stickcopy window) that a device
// was plugged in or pulled out while they are open: from udisks2's signals where it runs, else
// by looking at the block devices of sysfs every two seconds.
//
// Windows call Start when they show and Stop when they hide; the monitor watches while at
// least one of them is shown.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    // Service may be null (no udisks2: sysfs only); it is not owned.
    explicit DeviceMonitor(UDisksService* Service, QObject* Parent = nullptr);

    void Start();
    void Stop();
    bool Watching() const { return Users > 0; }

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
    int Users = 0;
    bool FromService = false;
    QStringList Known;
};

} // namespace stickmend
