#include "devices/udisks/DeviceMonitor.h"

#include "devices/udisks/UDisksService.h"

#include <QDir>
#include <QTimer>

namespace stickmend {

DeviceMonitor::DeviceMonitor(UDisksService* Service, QObject* Parent)
    : QObject(Parent), Service(Service), Timer(new QTimer(this)) {
    connect(Timer, &QTimer::timeout, this, &DeviceMonitor::Poll);
    if (Service)
        connect(Service, &UDisksService::Changed, this, &DeviceMonitor::Changed);
}

bool DeviceMonitor::Listen() {
    if (!Listening)
        Listening = Service && Service->Watch();
    if (Listening)
        Timer->stop();
    return Listening;
}

QStringList DeviceMonitor::BlockNames() const {
    QStringList Names =
        QDir(SysRoot + QStringLiteral("/block")).entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    Names.sort();
    return Names;
}

void DeviceMonitor::Start(const QObject* Window) {
    Windows.insert(Window);
    if (Listening || Timer->isActive())
        return;
    Known = BlockNames();
    Timer->start(PollMilliseconds);
}

void DeviceMonitor::Stop(const QObject* Window) {
    Windows.remove(Window);
    if (Windows.isEmpty())
        Timer->stop();
}

bool DeviceMonitor::Polling() const { return Timer->isActive(); }

void DeviceMonitor::Poll() {
    QStringList Now = BlockNames();
    if (Now == Known)
        return;
    Known = Now;
    emit Changed();
}

} // namespace stickmend
