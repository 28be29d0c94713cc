#include "devices/udisks/DeviceMonitor.h"

#include "devices/udisks/UDisksService.h"

#include <QDir>
#include <QTimer>

namespace stickmend {

DeviceMonitor::DeviceMonitor(UDisksService* Service, QObject* Parent)
    : QObject(Parent), Service(Service), Timer(new QTimer(this)) {
    connect(Timer, &QTimer::timeout, this, &DeviceMonitor::Poll);
    if (Service)
        connect(Service, &UDisksService::Changed, this, [this] {
            if (Users > 0)
                emit Changed();
        });
}

QStringList DeviceMonitor::BlockNames() const {
    QStringList Names = QDir(SysRoot + QStringLiteral("/block")).entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    Names.sort();
    return Names;
}

void DeviceMonitor::Start() {
    if (Users++ > 0)
        return;
    // udisks2's signals where it runs; the first start decides.
    if (!FromService)
        FromService = Service && Service->Watch();
    if (FromService)
        return;
    Known = BlockNames();
    Timer->start(PollMilliseconds);
}

void DeviceMonitor::Stop() {
    if (Users == 0 || --Users > 0)
        return;
    Timer->stop();
}

void DeviceMonitor::Poll() {
    QStringList Now = BlockNames();
    if (Now == Known)
        return;
    Known = Now;
    emit Changed();
}

} // namespace stickmend
