/*
 * Talks to udisks2 over D-Bus with blocking calls. GetManagedObjects on the root object returns
 * every object with its interfaces and properties, and List turns these into ServiceBlock records,
 * joining each block to the block of its partition table and to its drive. Blocks also rebuilds
 * the map from device node to object path under Lock, and Open and Unmount find paths through
 * BlockObject, which refreshes that map when a path is missing. Open chooses OpenDevice or the
 * older OpenForBackup and OpenForRestore by the reported version, falls back when OpenDevice turns
 * out to be unknown, and duplicates the descriptor it receives. Watch subscribes to
 * InterfacesAdded and InterfacesRemoved, and ObjectsChanged folds each burst of them into one
 * delayed Changed signal.
 */
#include "devices/udisks/UDisksService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QTimer>
#include <QVariantMap>
#include <QVersionNumber>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace stickmend {

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString RootPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString ManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString ObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString BlockIface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString PartitionIface = QStringLiteral("org.freedesktop.UDisks2.Partition");
const QString DriveIface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString FilesystemIface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
// Bounds the listing and version queries; opens and unmounts wait for OpenTimeout instead, since
// those can include a password prompt.
constexpr int ListTimeout = 5000; // ms

// A byte string of udisks2 (a path with its closing NUL) as text.
std::string ByteString(const QVariant& Value) {
    // Any number of trailing NULs is chopped, so "/dev/sda\0" becomes "/dev/sda".
    QByteArray Bytes = Value.toByteArray();
    while (!Bytes.isEmpty() && Bytes.back() == '\0')
        Bytes.chop(1);
    return Bytes.toStdString();
}

// An array of byte strings (aay), as MountPoints.
std::vector<std::string> ByteStrings(const QVariant& Value) {
    std::vector<std::string> Out;
    // A value that is not a D-Bus argument, such as a missing property, yields an empty list.
    if (!Value.canConvert<QDBusArgument>())
        return Out;
    const QDBusArgument Arg = Value.value<QDBusArgument>();
    Arg.beginArray();
    while (!Arg.atEnd()) {
        QByteArray Bytes;
        Arg >> Bytes;
        Out.push_back(ByteString(Bytes));
    }
    Arg.endArray();
    return Out;
}

using Interfaces = QMap<QString, QVariantMap>;

// GetManagedObjects: object path -> interface -> properties.
bool ManagedObjects(QDBusConnection Bus, std::map<QString, Interfaces>& Objects) {
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, RootPath, ObjectManager,
                                                       QStringLiteral("GetManagedObjects"));
    // An error reply, a timeout after ListTimeout or an empty reply returns false with Objects
    // untouched.
    QDBusMessage Reply = Bus.call(Call, QDBus::Block, ListTimeout);
    if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty())
        return false;
    // The reply has the shape a{oa{sa{sv}}}: object path to interface name to properties. The
    // begin and end calls must pair in exactly this nesting for QDBusArgument to stay in step.
    const QDBusArgument Arg = Reply.arguments().at(0).value<QDBusArgument>();
    Arg.beginMap();
    while (!Arg.atEnd()) {
        Arg.beginMapEntry();
        QDBusObjectPath Path;
        Arg >> Path;
        Interfaces Ifaces;
        Arg.beginMap();
        while (!Arg.atEnd()) {
            Arg.beginMapEntry();
            QString Name;
            QVariantMap Properties;
            Arg >> Name >> Properties;
            Arg.endMapEntry();
            Ifaces.insert(Name, Properties);
        }
        Arg.endMap();
        Arg.endMapEntry();
        Objects[Path.path()] = Ifaces;
    }
    Arg.endMap();
    return true;
}

// A value that is not an object path gives an empty path, which finds no object in the lookups of
// List.
QString ObjectPath(const QVariant& Value) { return Value.value<QDBusObjectPath>().path(); }

// The dismissed-prompt name is tested before the NotAuthorized prefix because it also starts with
// that prefix. Both map to EACCES but to different outcomes. Every other error is Failed, with
// EBUSY for DeviceBusy, ETIMEDOUT for NoReply, and EIO otherwise.
ServiceOpen FailedCall(const QDBusMessage& Reply) {
    ServiceOpen Out;
    const QString Name = Reply.errorName();
    Out.Message = Reply.errorMessage().toStdString();
    if (Name == QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")) {
        Out.Result = ServiceOpen::Outcome::Cancelled;
        Out.Error = EACCES;
    } else if (Name.startsWith(QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorized")) ||
               Name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
        Out.Result = ServiceOpen::Outcome::NotAuthorized;
        Out.Error = EACCES;
    } else {
        Out.Result = ServiceOpen::Outcome::Failed;
        Out.Error = Name == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy") ? EBUSY
                    : Name == QLatin1String("org.freedesktop.DBus.Error.NoReply")   ? ETIMEDOUT
                                                                                      : EIO;
    }
    return Out;
}

} // namespace

UDisksService::UDisksService(QObject* Parent, const QString& Address) : QObject(Parent), Address(Address) {}

QDBusConnection UDisksService::Bus() const {
    if (Address.isEmpty())
        return QDBusConnection::systemBus();
    // A bus of its own (tests): connected once, under a name made from the address.
    const QString Name = QStringLiteral("stickmend-udisks-") + Address;
    // Builds a handle to an already registered connection of that name. It is reused while still
    // connected; otherwise a new connection is opened under the same name.
    QDBusConnection Connection(Name);
    if (Connection.isConnected())
        return Connection;
    return QDBusConnection::connectToBus(Address, Name);
}

bool UDisksService::Available() {
    QDBusConnection Connection = Bus();
    if (!Connection.isConnected() || !Connection.interface())
        return false;
    // A service that is not running yet still counts when the bus daemon can activate it.
    if (Connection.interface()->isServiceRegistered(Service))
        return true;
    // udisks2 starts on the first call to it.
    const QDBusReply<QStringList> Activatable = Connection.interface()->call(QStringLiteral("ListActivatableNames"));
    // An invalid reply from the bus daemon counts as unavailable.
    return Activatable.isValid() && Activatable.value().contains(Service);
}

QString UDisksService::Version() {
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, ManagerPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    Call << QStringLiteral("org.freedesktop.UDisks2.Manager") << QStringLiteral("Version");
    QDBusMessage Reply = Bus().call(Call, QDBus::Block, ListTimeout);
    if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a variant, which is unwrapped here. Any failed call gives
    // the empty string.
    return Reply.arguments().at(0).value<QDBusVariant>().variant().toString();
}

bool UDisksService::HasOpenDevice(const QString& Version) {
    const QVersionNumber Number = QVersionNumber::fromString(Version);
    // An unparsable or empty version gives a null number and false. The comparison is numeric:
    // "2.7.2" is false, while "2.7.3" and "2.10" are true.
    return !Number.isNull() && Number >= QVersionNumber(2, 7, 3);
}

std::vector<ServiceBlock> UDisksService::List(QMap<QString, QString>* ObjectsOfPaths) {
    std::vector<ServiceBlock> Out;
    std::map<QString, Interfaces> Objects;
    if (!ManagedObjects(Bus(), Objects))
        return Out;
    // Only objects with the Block interface and a non-empty Device property become entries.
    // Objects that are only drives or partition tables are skipped.
    for (const auto& [Path, Ifaces] : Objects) {
        if (!Ifaces.contains(BlockIface))
            continue;
        const QVariantMap& Block = Ifaces[BlockIface];
        ServiceBlock B;
        B.Path = ByteString(Block.value(QStringLiteral("Device")));
        if (B.Path.empty())
            continue;
        // Missing properties convert to 0, empty text or false.
        B.Size = Block.value(QStringLiteral("Size")).toULongLong();
        B.IdType = Block.value(QStringLiteral("IdType")).toString().toStdString();
        B.IdLabel = Block.value(QStringLiteral("IdLabel")).toString().toStdString();
        B.System = Block.value(QStringLiteral("HintSystem")).toBool();
        // For a partition, Disk is the Device of the block object named by its Table property. It
        // stays empty when that object is absent or has no Block interface.
        if (Ifaces.contains(PartitionIface)) {
            const QString Table = ObjectPath(Ifaces[PartitionIface].value(QStringLiteral("Table")));
            auto It = Objects.find(Table);
            if (It != Objects.end() && It->second.contains(BlockIface))
                B.Disk = ByteString(It->second[BlockIface].value(QStringLiteral("Device")));
        }
        const QString DrivePath = ObjectPath(Block.value(QStringLiteral("Drive")));
        if (auto It = Objects.find(DrivePath); It != Objects.end() && It->second.contains(DriveIface)) {
            const QVariantMap& Drive = It->second[DriveIface];
            B.Vendor = Drive.value(QStringLiteral("Vendor")).toString().trimmed().toStdString();
            B.Model = Drive.value(QStringLiteral("Model")).toString().trimmed().toStdString();
            const QString Bus = Drive.value(QStringLiteral("ConnectionBus")).toString();
            // A USB or SDIO drive counts as removable even when neither removable flag is set.
            B.Removable = Drive.value(QStringLiteral("Removable")).toBool() ||
                          Drive.value(QStringLiteral("MediaRemovable")).toBool() ||
                          Bus == QLatin1String("usb") || Bus == QLatin1String("sdio");
            // Any compatibility entry containing "optical" marks the drive as optical.
            B.Optical = Drive.value(QStringLiteral("Optical")).toBool() ||
                        Drive.value(QStringLiteral("MediaCompatibility")).toStringList().filter(QStringLiteral("optical")).size() > 0;
        }
        if (Ifaces.contains(FilesystemIface))
            B.MountPoints = ByteStrings(Ifaces[FilesystemIface].value(QStringLiteral("MountPoints")));
        if (ObjectsOfPaths)
            ObjectsOfPaths->insert(QString::fromStdString(B.Path), Path);
        Out.push_back(std::move(B));
    }
    return Out;
}

// The list is built without holding Lock, and the whole map is then replaced under it. Devices
// that are gone drop out of the map, and a concurrent lookup sees either the old map or the new
// one.
std::vector<ServiceBlock> UDisksService::Blocks() {
    QMap<QString, QString> Objects;
    std::vector<ServiceBlock> Out = List(&Objects);
    std::lock_guard<std::mutex> Guard(Lock);
    ObjectOfPath = Objects;
    return Out;
}

// Lock is released before calling Blocks because Blocks takes it itself, and std::mutex cannot be
// locked twice by one thread. On a miss, each call costs a full GetManagedObjects round trip. The
// result is empty when the path is still unknown.
QString UDisksService::BlockObject(const std::string& Path) {
    const QString Key = QString::fromStdString(Path);
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (ObjectOfPath.contains(Key))
            return ObjectOfPath.value(Key);
    }
    Blocks();
    std::lock_guard<std::mutex> Guard(Lock);
    return ObjectOfPath.value(Key);
}

ServiceOpen UDisksService::Open(const std::string& Path, bool ForWriting) {
    ServiceOpen Out;
    const QString Object = BlockObject(Path);
    if (Object.isEmpty()) {
        Out.Error = ENOENT;
        Out.Message = "udisks2 does not know " + Path;
        return Out;
    }
    QVariantMap Options;
    QDBusMessage Call;
    // Version is asked afresh, with a blocking call, on every open.
    if (HasOpenDevice(Version())) {
        Call = QDBusMessage::createMethodCall(Service, Object, BlockIface, QStringLiteral("OpenDevice"));
        // Writing claims the device: the kernel refuses it while a file system on it is mounted.
        if (ForWriting)
            Options.insert(QStringLiteral("flags"), int(O_EXCL));
        // OpenDevice takes a mode string and options, while the older methods take options only.
        Call << (ForWriting ? QStringLiteral("w") : QStringLiteral("r")) << Options;
    } else {
        Call = QDBusMessage::createMethodCall(Service, Object, BlockIface,
                                              ForWriting ? QStringLiteral("OpenForRestore")
                                                         : QStringLiteral("OpenForBackup"));
        Call << Options;
    }
    QDBusMessage Reply = Bus().call(Call, QDBus::Block, OpenTimeout);
    // The fallback runs only after OpenDevice itself was rejected as unknown. It passes empty
    // options, so O_EXCL is not sent on that path.
    if (Reply.type() == QDBusMessage::ErrorMessage &&
        Reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") &&
        Call.member() == QLatin1String("OpenDevice")) {
        // A udisks2 that reports a newer version than it implements.
        Call = QDBusMessage::createMethodCall(Service, Object, BlockIface,
                                              ForWriting ? QStringLiteral("OpenForRestore")
                                                         : QStringLiteral("OpenForBackup"));
        Call << QVariantMap();
        Reply = Bus().call(Call, QDBus::Block, OpenTimeout);
    }
    // Any non-reply, including a timeout after OpenTimeout, is classified by FailedCall.
    if (Reply.type() != QDBusMessage::ReplyMessage)
        return FailedCall(Reply);
    const QDBusUnixFileDescriptor Fd =
        Reply.arguments().isEmpty() ? QDBusUnixFileDescriptor() : Reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    if (!Fd.isValid()) {
        Out.Error = EIO;
        Out.Message = "udisks2 answered without a file descriptor";
        return Out;
    }
    // The descriptor object closes its own copy.
    Out.Fd = ::fcntl(Fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // F_DUPFD_CLOEXEC gives a copy that outlives Fd and is not inherited by child processes. A
    // failed duplicate reports fcntl's errno with no message.
    if (Out.Fd < 0) {
        Out.Error = errno;
        return Out;
    }
    // This is the only place Result becomes Opened.
    Out.Result = ServiceOpen::Outcome::Opened;
    return Out;
}

bool UDisksService::Unmount(const std::string& Path, std::string& Reason) {
    const QString Object = BlockObject(Path);
    if (Object.isEmpty()) {
        Reason = "udisks2 does not know " + Path;
        return false;
    }
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, Object, FilesystemIface, QStringLiteral("Unmount"));
    Call << QVariantMap();
    QDBusMessage Reply = Bus().call(Call, QDBus::Block, OpenTimeout);
    // A file system that is already unmounted counts as success.
    if (Reply.type() == QDBusMessage::ReplyMessage ||
        Reply.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.NotMounted"))
        return true;
    const ServiceOpen Failure = FailedCall(Reply);
    // Cancelled and NotAuthorized get fixed text with udisks2's message appended in parentheses.
    // Other failures use udisks2's message itself as the reason, so nothing is appended to them.
    Reason = Failure.Result == ServiceOpen::Outcome::Cancelled ? "the password prompt was cancelled"
             : Failure.Result == ServiceOpen::Outcome::NotAuthorized ? "the system did not allow it"
                                                                     : Reply.errorMessage().toStdString();
    if (Failure.Result != ServiceOpen::Outcome::Failed && !Failure.Message.empty())
        Reason += " (udisks2: " + Failure.Message + ")";
    return false;
}

bool UDisksService::Watch() {
    // Once both subscriptions have succeeded, later calls return true without using the bus. If
    // either fails, Watching stays false, so the next call tries again.
    if (Watching)
        return true;
    if (!Available())
        return false;
    QDBusConnection Connection = Bus();
    const bool Added = Connection.connect(Service, RootPath, ObjectManager, QStringLiteral("InterfacesAdded"), this,
                                          SLOT(ObjectsChanged(QDBusMessage)));
    const bool Removed = Connection.connect(Service, RootPath, ObjectManager, QStringLiteral("InterfacesRemoved"),
                                            this, SLOT(ObjectsChanged(QDBusMessage)));
    Watching = Added && Removed;
    return Watching;
}

void UDisksService::ObjectsChanged(const QDBusMessage& Message) {
    if (Message.arguments().isEmpty())
        return;
    // Both signals carry the object path first. Only paths under block_devices and drives cause a
    // change.
    const QString Path = Message.arguments().at(0).value<QDBusObjectPath>().path();
    if (!Path.startsWith(RootPath + QStringLiteral("/block_devices/")) &&
        !Path.startsWith(RootPath + QStringLiteral("/drives/")))
        return;
    // A stick brings a drive, a disk and its partitions at once: one change for all of them.
    if (ChangePending)
        return;
    // While the 200 ms timer runs, further signals are dropped, and Changed is emitted once when
    // it fires. For example, a drive, a disk and two partitions appearing together give one
    // Changed.
    ChangePending = true;
    QTimer::singleShot(200, this, [this] {
        ChangePending = false;
        emit Changed();
    });
}

} // namespace stickmend
