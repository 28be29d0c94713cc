/*
 * Makes thumbnails for the picture items in sight in the file list's icon views. Refresh fills
 * Waiting with the rows that still need one, and a zero-interval timer then runs ReadSlice between
 * events, which reads the Current job's file in steps. Once the start of the file is read,
 * ReadSlice checks it for an EXIF thumbnail; otherwise it reads the whole file. Decode hands the
 * bytes to the thread pool and posts the image back to the window's thread, where it goes into
 * Cache or Failed by entry key and onto every row in sight. Generation marks results from before a
 * Forget so they are dropped when they arrive.
 */
#include "browser/ThumbnailLoader.h"

#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/FileListView.h"
#include "fat/EmbeddedDate.h"
#include "volume/FileFilter.h"
#include "fat/PreviewRead.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImageReader>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTransform>

namespace stickmend {

// One reading at a time. Row is the model row when the job started, Key checks that the row still
// shows the same entry, and HeadLooked makes the EXIF check happen only once per file.
struct ThumbnailLoader::Job {
    int Row = -1;
    QString Key;
    std::unique_ptr<PreviewRead> Reading;
    bool HeadLooked = false;
};

namespace {

// The EXIF orientation (1 to 8) applied to a picture that does not carry it itself.
QImage Oriented(const QImage& Image, int Orientation) {
    // Orientations 5 and 7 turn the picture and then mirror it, 2 and 4 only mirror it, and 3, 6
    // and 8 only turn it. Any value outside 2 to 8 returns the picture unchanged.
    QTransform T;
    switch (Orientation) {
    case 2: return Image.mirrored(true, false);
    case 3: T.rotate(180); break;
    case 4: return Image.mirrored(false, true);
    case 5: T.rotate(90); return Image.transformed(T).mirrored(true, false);
    case 6: T.rotate(90); break;
    case 7: T.rotate(-90); return Image.transformed(T).mirrored(true, false);
    case 8: T.rotate(-90); break;
    default: return Image;
    }
    return Image.transformed(T);
}

} // namespace

ThumbnailLoader::ThumbnailLoader(FileListView& List, QObject* Parent) : QObject(Parent), List(List) {
    setObjectName(QStringLiteral("ThumbnailLoader"));
    // Leaves one core for the window's thread. With an ideal count of 1 or less, max still gives
    // the pool one thread.
    Pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    Timer = new QTimer(this);
    // A zero interval fires whenever the event loop has nothing else to do, so reading is spread
    // between the window's events.
    Timer->setInterval(0);
    connect(Timer, &QTimer::timeout, this, [this] { ReadSlice(); });
    // Scrolls and resizes come in bursts: one look after they settle.
    Later = new QTimer(this);
    Later->setSingleShot(true);
    Later->setInterval(30);
    connect(Later, &QTimer::timeout, this, [this] { Refresh(); });
    QListView* Icons = List.IconView();
    for (QScrollBar* Bar : {Icons->verticalScrollBar(), Icons->horizontalScrollBar()})
        connect(Bar, &QScrollBar::valueChanged, Later, qOverload<>(&QTimer::start));
    // After a reset the row numbers point to other entries, so the job and the queue are dropped.
    // The cache stays, because it is keyed by entry and not by row.
    connect(List.Model(), &QAbstractItemModel::modelReset, this, [this] {
        Current.reset();
        Waiting.clear();
        Later->start();
    });
    connect(List.Model(), &QAbstractItemModel::layoutChanged, Later, qOverload<>(&QTimer::start));
    connect(&List, &QStackedWidget::currentChanged, Later, qOverload<>(&QTimer::start));
    // A resize or show of the viewport changes which items are in sight.
    Icons->viewport()->installEventFilter(this);
}

bool ThumbnailLoader::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Resize || Event->type() == QEvent::Show)
        Later->start();
    return QObject::eventFilter(Watched, Event);
}

ThumbnailLoader::~ThumbnailLoader() {
    // Waits for the decodes still running. The results they post find Self null and do nothing.
    ++Generation;
    Pool.waitForDone();
}

QSize ThumbnailLoader::IconSquare() const {
    // The icon size in device pixels, for example 64x64 at a ratio of 1.5 gives 96x96.
    return List.IconView()->iconSize() * List.IconView()->devicePixelRatioF();
}

// Decoding counts the pool tasks whose result has not come back yet.
bool ThumbnailLoader::Busy() const { return Current || !Waiting.empty() || Decoding > 0; }

void ThumbnailLoader::Forget() {
    // Results of decodes already running still lower Decoding but are then discarded, because
    // their Generation no longer matches.
    ++Generation;
    Current.reset();
    Waiting.clear();
    Cache.clear();
    Failed.clear();
    Timer->stop();
}

QString ThumbnailLoader::KeyOf(const FileListRow& Row) const {
    // Rows without a file give an empty key. The key joins the name, start cluster, skipped
    // sectors, size, kind and choice, so the same name found at another cluster gets its own cache
    // entry.
    auto* File = dynamic_cast<const TCustomFile*>(Row.Data());
    if (!File)
        return {};
    const uint8_t Choice = ChoiceOf ? ChoiceOf(Row) : 0;
    auto* FATFile = dynamic_cast<const TFATFile*>(File);
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(QString::fromStdString(File->Name))
        .arg(FATFile ? FATFile->FirstCluster : File->StartCluster())
        .arg(FATFile ? FATFile->SkipSectors : 0)
        .arg(File->ByteSize())
        .arg(File->Kind)
        .arg(Choice);
}

bool ThumbnailLoader::InSight(int Row) const {
    QListView* Icons = List.IconView();
    // A hidden icon view or a row out of range counts as out of sight.
    if (!Icons->isVisible() || Row < 0 || Row >= List.Model()->RowCount())
        return false;
    // A partly visible item counts as in sight.
    return Icons->visualRect(List.Model()->index(Row, 0)).intersects(Icons->viewport()->rect());
}

void ThumbnailLoader::Refresh() {
    // Only the big and small icon styles show thumbnails.
    const bool IconStyle =
        List.ViewStyle() == FileListView::Style::Icon || List.ViewStyle() == FileListView::Style::SmallIcon;
    FileListModel* Model = List.Model();
    // Waiting is rebuilt from scratch each time, which drops the rows that scrolled away.
    Waiting.clear();
    if (!IconStyle || !List.IconView()->isVisible()) {
        Current.reset();
        Timer->stop();
        if (!Busy())
            emit Idle();
        return;
    }
    // Work for an item that went out of sight is dropped.
    if (Current && (!InSight(Current->Row) || KeyOf(*Model->Row(Current->Row)) != Current->Key))
        Current.reset();
    for (int R = 0; R < Model->RowCount(); ++R) {
        if (!InSight(R))
            continue;
        FileListRow& Row = *Model->Row(R);
        auto* File = dynamic_cast<const TCustomFile*>(Row.Data());
        if (!File || FileFilter::GroupOf(File->Name) != FileFilter::Pictures || File->ByteSize() == 0)
            continue;
        const QString Key = KeyOf(Row);
        if (auto It = Cache.constFind(Key); It != Cache.constEnd()) {
            // A cached picture is put on the row again only when the row has none or the icon size
            // changed, for example when switching between big and small icons. The file is not
            // read again.
            if (!Row.HasThumbnail() || Row.ThumbnailIcon().size() != IconSquare())
                Row.SetThumbnail(*It, IconSquare());
            continue;
        }
        // Failed keys are not tried again until Forget, and the row being read is not queued a
        // second time.
        if (Failed.contains(Key) || (Current && Current->Row == R))
            continue;
        Waiting.push_back(R);
    }
    if (!Waiting.empty() || Current)
        Timer->start();
    else if (!Busy())
        emit Idle();
}

void ThumbnailLoader::StartNext() {
    FileListModel* Model = List.Model();
    // Skips rows that disappeared or have no drive, until one job is started or the queue is
    // empty.
    while (!Waiting.empty() && !Current) {
        const int R = Waiting.front();
        Waiting.pop_front();
        if (R >= Model->RowCount())
            continue;
        FileListRow& Row = *Model->Row(R);
        auto* File = dynamic_cast<const TCustomFile*>(Row.Data());
        if (!File || !File->Drive)
            continue;
        auto* FATFile = dynamic_cast<const TFATFile*>(File);
        auto* FATDrive = dynamic_cast<TFATdrive*>(File->Drive);
        auto J = std::make_unique<Job>();
        J->Row = R;
        J->Key = KeyOf(Row);
        const uint8_t Choice = ChoiceOf ? ChoiceOf(Row) : 0;
        // FAT entries use the FAT-specific reader; every reader gets Limit as its size cap.
        if (FATFile && FATDrive)
            J->Reading = std::make_unique<PreviewRead>(*FATDrive, *FATFile, Choice, Limit);
        else
            J->Reading = std::make_unique<PreviewRead>(*File->Drive, *File, Choice, Limit);
        // Counts every job started, including ones that are dropped later.
        ++Started;
        Current = std::move(J);
    }
}

void ThumbnailLoader::ReadSlice() {
    // InSlice stops a nested call if the timer fires while a step is running. While MayRead
    // answers false the slice is skipped but the timer keeps running, so reading resumes by
    // itself.
    if (InSlice || (MayRead && !MayRead()))
        return;
    InSlice = true;
    QElapsedTimer Clock;
    Clock.start();
    // Time is checked only between steps, so one step can run past the slice.
    while (Clock.elapsed() < SliceMilliseconds) {
        if (!Current)
            StartNext();
        if (!Current)
            break;
        PreviewRead& R = *Current->Reading;
        R.Step(64 * 1024);
        // Runs once, after HeadBytes (128 KiB) have been read or at the end of a shorter file.
        if (!Current->HeadLooked && (R.Bytes().size() >= HeadBytes || R.Done())) {
            Current->HeadLooked = true;
            // The JPEG's own thumbnail: the rest of the file is not needed.
            std::vector<uint8_t> Thumb = ExifThumbnail(R.Bytes().data(), R.Bytes().size());
            if (!Thumb.empty()) {
                // Moving the job out leaves Current null, so the next pass starts the next row.
                Decode(std::move(Current), true);
                continue;
            }
        }
        // Without an EXIF thumbnail the whole file is read and decoded.
        if (R.Done())
            Decode(std::move(Current), false);
    }
    InSlice = false;
    // When work is gone but decodes are still running, Idle is emitted later, by the last result
    // that comes back.
    if (!Current && Waiting.empty()) {
        Timer->stop();
        if (!Busy())
            emit Idle();
    }
}

void ThumbnailLoader::Decode(std::unique_ptr<Job> Done, bool FromExif) {
    // The bytes are copied into Data before Done, which owns Reading, is destroyed at the end of
    // this method.
    const std::vector<uint8_t>& Bytes = Done->Reading->Bytes();
    QByteArray Data;
    int Orientation = 1;
    if (FromExif) {
        const std::vector<uint8_t> Thumb = ExifThumbnail(Bytes.data(), Bytes.size());
        Data = QByteArray(reinterpret_cast<const char*>(Thumb.data()), qsizetype(Thumb.size()));
        // The orientation comes from the main file's EXIF block and is applied to the thumbnail
        // with Oriented.
        Orientation = ExifOrientation(Bytes.data(), Bytes.size());
    } else {
        Data = QByteArray(reinterpret_cast<const char*>(Bytes.data()), qsizetype(Bytes.size()));
    }
    // Made once at the big icons' size, made smaller on the item in small icons.
    const QSize Icon = List.ThumbnailSize() * List.IconView()->devicePixelRatioF();
    const QString Key = Done->Key;
    // Mine is a snapshot of Generation, compared when the result comes back.
    const uint64_t Mine = Generation;
    ++Decoding;
    QPointer<ThumbnailLoader> Self(this);
    // The task captures only values and a guarded pointer, so no loader state is touched on a pool
    // thread.
    Pool.start([Self, Mine, Key, Data, Icon, FromExif, Orientation] {
        QBuffer Buffer;
        Buffer.setData(Data);
        Buffer.open(QIODevice::ReadOnly);
        QImageReader Reader(&Buffer);
        // Whole pictures use the file's own orientation tag. EXIF thumbnails are turned by
        // Oriented instead.
        Reader.setAutoTransform(!FromExif);
        const QSize Size = Reader.size();
        const bool Turned = Reader.transformation() & QImageIOHandler::TransformationRotate90;
        // Pictures turned by 90 degrees are read at full size and made smaller below.
        if (Size.isValid() && !Turned)
            Reader.setScaledSize(Size.scaled(Icon, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage Image = Reader.read();
        if (FromExif && !Image.isNull())
            Image = Oriented(Image, Orientation);
        // Makes smaller anything still larger than the icon, such as turned pictures. Smaller
        // images, like a 160x120 EXIF thumbnail, are kept as they are.
        if (!Image.isNull() && (Image.width() > Icon.width() || Image.height() > Icon.height()))
            Image = Image.scaled(Icon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The result is queued to the application object's thread, which is where the loader's
        // state is changed.
        QMetaObject::invokeMethod(
            qApp, [Self, Mine, Key, Image] {
                // Self is null when the loader was destroyed in the meantime.
                if (!Self)
                    return;
                // Decoding is lowered before the Generation check, so Busy stays right after a
                // Forget.
                --Self->Decoding;
                if (Self->Generation != Mine)
                    return;
                // Failed keys keep Refresh from queueing the picture again.
                if (Image.isNull())
                    Self->Failed.insert(Key, true);
                else
                    Self->Cache.insert(Key, Image);
                FileListModel* Model = Self->List.Model();
                // Rows are matched by key, not by the job's row, because rows may have moved since
                // the job started.
                for (int R = 0; R < Model->RowCount(); ++R)
                    if (Self->InSight(R) && Self->KeyOf(*Model->Row(R)) == Key && !Image.isNull()) {
                        Model->Row(R)->SetThumbnail(Image, Self->IconSquare());
                        emit Self->ThumbnailShown(R);
                    }
                if (!Self->Busy())
                    emit Self->Idle();
            },
            Qt::QueuedConnection);
    });
}

} // namespace stickmend
