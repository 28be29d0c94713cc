#pragma once
#include "ui/DeviceService.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

class QDBusConnection;
class QDBusMessage;

namespace stickmend {

// The device service of a Linux desktop: udisks2 on the system bus (org.freedesktop.UDisks2),
// reached through QtDBus. Devices are listed from its object manager (Block, Partition, Drive
// and Filesystem objects), opened with Block.OpenDevice ("r" for reading, "w" with O_EXCL for
// writing; OpenForBackup and OpenForRestore on udisks2 older than 2.7.3), after polkit has
// asked the user, and unmounted with Filesystem.Unmount. Nothing is asked of the bus before
// the first call, so a program without udisks2 pays nothing for it.
//
// The calls may come from any thread (the imaging worker opens its target); they wait for the
// answer, an open as long as the user takes to answer the password prompt.
class UDisksService : public QObject, public DeviceService {
    Q_OBJECT
public:
    // Address: the bus where udisks2 is looked for; empty for the system bus.
    explicit UDisksService(QObject* Parent = nullptr, const QString& Address = QString());

    bool Available() override;
    std::vector<ServiceBlock> Blocks() override;
    ServiceOpen Open(const std::string& Path, bool ForWriting) override;
    bool Unmount(const std::string& Path, std::string& Reason) override;

    // The version udisks2 reports ("2.9.4"); empty when it does not run.
    QString Version();
    // True when Version is at least 2.7.3, which opens devices with Block.OpenDevice.
    static bool HasOpenDevice(const QString& Version);

    // From now on, Changed follows udisks2's InterfacesAdded and InterfacesRemoved of block
    // devices and drives (once for a burst of them). False when udisks2 does not run.
    bool Watch();

    // How long an open waits for the user to answer the password prompt, in milliseconds.
    int OpenTimeout = 10 * 60 * 1000;

signals:
    void Changed();

private slots:
    void ObjectsChanged(const QDBusMessage& Message);

private:
    QDBusConnection Bus() const;
    // The object path of the block device Path, looked up in a fresh list when not known.
    QString BlockObject(const std::string& Path);
    std::vector<ServiceBlock> List(QMap<QString, QString>* Objects);

    QString Address;
    std::mutex Lock;
    QMap<QString, QString> ObjectOfPath; // device node -> object path (under Lock)
    bool Watching = false;
    bool ChangePending = false;
};

} // namespace stickmend
