#include "devices/udisks/DeviceMonitor.h"

#include "devices/udisks/UDisksService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {

// The first line of a sysfs file, empty when there is none.
QString SysfsLine(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(File.readLine()).trimmed();
}

} // namespace

QStringList DeviceMonitor::BlockNames() const {
    const QString Block = SysRoot + QStringLiteral("/block/");
    QStringList Names = QDir(Block).entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    Names.sort();
    // Each name with what changes when its device is replaced without the name going: the disk
    // sequence number (a new medium, a new loop attachment) and, for a loop device, whether it
    // has a backing file and whether it is to detach (asked for while held open).
    for (QString& Name : Names) {
        const QString Folder = Block + Name;
        QString State = Name + QLatin1Char(' ') + SysfsLine(Folder + QStringLiteral("/diskseq"));
        if (QFileInfo::exists(Folder + QStringLiteral("/loop")))
            State += QLatin1Char(' ') +
                     (QFileInfo::exists(Folder + QStringLiteral("/loop/backing_file")) ? QStringLiteral("bound")
                                                                                       : QStringLiteral("free")) +
                     QLatin1Char(' ') + SysfsLine(Folder + QStringLiteral("/loop/autoclear"));
        Name = State;
    }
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
