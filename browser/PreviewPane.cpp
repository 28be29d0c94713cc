/*
 * Reads a chosen file through PreviewRead in short timer-driven slices on the window's thread,
 * then shows the bytes on one page of a stacked widget. The page is a picture decoded on a
 * one-thread pool, a video's facts, a text page or a hex page. ShowFile clears the pane and starts
 * the timer, and ReadSlice steps the read until it is done. Present then picks the page, and
 * Finish shows it with any notes. Every Clear and the destructor raise Ticket, and a decode whose
 * ticket no longer matches is dropped, so an older file's picture never replaces a newer one.
 */
#include "browser/PreviewPane.h"

#include "browser/DialogMetrics.h"
#include "browser/Scaling.h"
#include "browser/viewerdlg.h"
#include "fat/DisplayName.h"
#include "volume/FileFilter.h"
#include "fat/MediaFacts.h"
#include "fat/PreviewRead.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace stickmend {

namespace {

// The text page keeps at most 60 lines, taken from at most the first 8192 bytes. The hex page
// shows the first 4096 bytes, 256 rows of 16.
constexpr int TextPageLines = 60;
constexpr size_t TextPageBytes = 8192;
constexpr size_t HexPageBytes = 4096;

// Everything after the last dot, lower-cased: "Clip.MP4" gives "mp4", and a name without a dot
// gives an empty string.
std::string LowerExtension(const std::string& Name) {
    const size_t Dot = Name.find_last_of('.');
    if (Dot == std::string::npos)
        return {};
    std::string Ext = Name.substr(Dot + 1);
    for (char& C : Ext)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Ext;
}

// Text: no NUL and few control characters among the first bytes.
bool LooksLikeText(const std::vector<uint8_t>& Bytes) {
    const size_t N = std::min<size_t>(Bytes.size(), 4096);
    if (N == 0)
        return false;
    size_t Odd = 0;
    for (size_t I = 0; I < N; ++I) {
        const uint8_t B = Bytes[I];
        if (B == 0)
            return false;
        if ((B < 0x20 && B != '\n' && B != '\r' && B != '\t' && B != '\f') || B == 0x7F)
            ++Odd;
    }
    // Fewer than one odd byte in 50 is allowed: among 4096 bytes, 81 pass and 82 do not. No bytes
    // at all count as not text.
    return Odd * 50 < N;
}

QString Duration(double Seconds) {
    // Rounded to the nearest second, then shown as h:mm:ss from an hour up and as m:ss below that:
    // 3725.4 gives 1:02:05, and 65 gives 1:05.
    const long long Whole = static_cast<long long>(Seconds + 0.5);
    const QString Clock = Whole >= 3600 ? QStringLiteral("%1:%2:%3")
                                              .arg(Whole / 3600)
                                              .arg((Whole / 60) % 60, 2, 10, QLatin1Char('0'))
                                              .arg(Whole % 60, 2, 10, QLatin1Char('0'))
                                        : QStringLiteral("%1:%2").arg(Whole / 60).arg(Whole % 60, 2, 10, QLatin1Char('0'));
    return Clock;
}

} // namespace

PreviewPane::PreviewPane(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("PreviewPane"));
    setAccessibleName(QStringLiteral("Preview"));
    // One decode at a time; a newer one waits behind the one running.
    Pool.setMaxThreadCount(1);

    LabelTitle = new QLabel(this);
    LabelTitle->setObjectName(QStringLiteral("LabelPreviewTitle"));
    LabelTitle->setAccessibleName(QStringLiteral("Previewed file"));
    LabelTitle->setTextFormat(Qt::PlainText);
    LabelTitle->setMinimumWidth(1);
    QFont Bold = LabelTitle->font();
    Bold.setBold(true);
    LabelTitle->setFont(Bold);

    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("PreviewPages"));
    Pages->setAccessibleName(QStringLiteral("Preview pages"));

    auto* Empty = new QLabel(QStringLiteral("Select a file to see it here."), Pages);
    Empty->setObjectName(QStringLiteral("LabelPreviewEmpty"));
    Empty->setAccessibleName(QStringLiteral("No file"));
    Empty->setAlignment(Qt::AlignCenter);
    Empty->setWordWrap(true);

    ImageView = new QLabel(Pages);
    ImageView->setObjectName(QStringLiteral("PreviewImage"));
    ImageView->setAccessibleName(QStringLiteral("Picture"));
    ImageView->setAlignment(Qt::AlignCenter);
    ImageView->setMinimumSize(1, 1);
    // The ignored size policy keeps the pixmap from widening the pane; FitPicture scales the
    // picture to whatever room the label is given.
    ImageView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    ImageView->installEventFilter(this);

    const QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    TextView = new QPlainTextEdit(Pages);
    TextView->setObjectName(QStringLiteral("PreviewText"));
    TextView->setAccessibleName(QStringLiteral("Text"));
    TextView->setReadOnly(true);
    TextView->setFont(Fixed);
    TextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    HexView = new QPlainTextEdit(Pages);
    HexView->setObjectName(QStringLiteral("PreviewHex"));
    HexView->setAccessibleName(QStringLiteral("Hex"));
    HexView->setReadOnly(true);
    HexView->setFont(Fixed);
    HexView->setLineWrapMode(QPlainTextEdit::NoWrap);

    VideoView = new QLabel(Pages);
    VideoView->setObjectName(QStringLiteral("PreviewVideo"));
    VideoView->setAccessibleName(QStringLiteral("Video"));
    VideoView->setAlignment(Qt::AlignCenter);
    VideoView->setWordWrap(true);
    VideoView->setTextFormat(Qt::PlainText);

    // The order of the pages must follow the Page enum, because Finish uses the enum's value as
    // the page index: the empty page is 0 for Nothing, the picture 1, and so on.
    Pages->addWidget(Empty);
    Pages->addWidget(ImageView);
    Pages->addWidget(TextView);
    Pages->addWidget(HexView);
    Pages->addWidget(VideoView);

    LabelNote = new QLabel(this);
    LabelNote->setObjectName(QStringLiteral("LabelPreviewNote"));
    LabelNote->setAccessibleName(QStringLiteral("Note"));
    LabelNote->setWordWrap(true);
    LabelNote->setTextFormat(Qt::PlainText);
    LabelNote->setMinimumWidth(1);
    LabelNote->hide();

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(Scaled(this, 4), Scaled(this, 2), Scaled(this, 2), Scaled(this, 2));
    Layout->setSpacing(Scaled(this, 3));
    Layout->addWidget(LabelTitle);
    Layout->addWidget(Pages, 1);
    Layout->addWidget(LabelNote);

    ReadTimer = new QTimer(this);
    // A zero interval fires again each time the event loop has handled its pending events, so
    // reading goes on between them.
    ReadTimer->setInterval(0);
    connect(ReadTimer, &QTimer::timeout, this, [this] { ReadSlice(); });
}

PreviewPane::~PreviewPane() {
    // The ticket is raised before waiting, so a decode that finishes now posts a result that is
    // not shown; the QPointer it holds is null once the pane is gone.
    ++Ticket;
    Pool.waitForDone();
}

bool PreviewPane::Busy() const { return Reading != nullptr || Decoding; }

void PreviewPane::Clear() {
    // Raising the ticket drops any decode still running for the previous file.
    ++Ticket;
    ReadTimer->stop();
    Reading.reset();
    Decoding = false;
    Decoded = QImage();
    Held.clear();
    ImageView->clear();
    TextView->clear();
    HexView->clear();
    LabelTitle->clear();
    LabelNote->hide();
    Pages->setCurrentIndex(0);
    Current = Page::Nothing;
}

void PreviewPane::ShowFile(const TCustomFile* File, uint8_t Choice, uint32_t Limit) {
    Clear();
    // Without a file or its drive, the pane stays as Clear left it, on the empty page.
    if (!File || !File->Drive)
        return;
    auto* FATFile = dynamic_cast<const TFATFile*>(File);
    auto* FATDrive = dynamic_cast<TFATdrive*>(File->Drive);
    const std::string Shown = FATFile ? DisplayName(File->Name) : File->ShownName();
    LabelTitle->setText(EngineText(Shown));
    LabelTitle->setToolTip(LabelTitle->text());
    Extension = LowerExtension(Shown);
    // A FAT file on a FAT drive is read with the FAT-specific PreviewRead; any other file goes
    // through the generic drive and file.
    if (FATFile && FATDrive)
        Reading = std::make_unique<PreviewRead>(*FATDrive, *FATFile, Choice, Limit);
    else
        Reading = std::make_unique<PreviewRead>(*File->Drive, *File, Choice, Limit);
    Notes.clear();
    const QLocale C = QLocale::c();
    if (Reading->Cut())
        Notes = QStringLiteral("The file has %1 bytes; it is shown from its first %2.")
                    .arg(C.toString(qulonglong(Reading->PlannedBytes())),
                         Limit >= (1u << 20) && Limit % (1u << 20) == 0 ? QStringLiteral("%1 MB").arg(Limit >> 20)
                         : Limit >= 1024                                 ? QStringLiteral("%1 KB").arg(Limit >> 10)
                                                                         : QStringLiteral("%1 bytes").arg(Limit));
    if (!Reading->Note().empty())
        Notes += (Notes.isEmpty() ? QString() : QStringLiteral("\n")) + EngineText(Reading->Note());
    ReadTimer->start();
}

void PreviewPane::ReadSlice() {
    if (!Reading) {
        ReadTimer->stop();
        return;
    }
    // A read error's question runs an event loop: this slot does not run inside itself.
    if (InSlice || (MayRead && !MayRead()))
        return;
    InSlice = true;
    QElapsedTimer Clock;
    Clock.start();
    // Steps of 64 KiB until the read stops or 20 ms have passed. The time is checked only after
    // each step, so a slow step can run past the budget.
    while (Reading->Step(64 * 1024) && Clock.elapsed() < SliceMilliseconds) {
    }
    InSlice = false;
    // Reading is checked again because a nested event loop during a step may have let Clear reset
    // it.
    if (Reading && Reading->Done()) {
        ReadTimer->stop();
        Present();
    }
}

void PreviewPane::Present() {
    std::unique_ptr<PreviewRead> Done = std::move(Reading);
    const QLocale C = QLocale::c();
    if (Done->EndedEarly())
        Notes += (Notes.isEmpty() ? QString() : QStringLiteral("\n")) +
                 QStringLiteral("Only %1 of %2 bytes could be read.")
                     .arg(C.toString(qulonglong(Done->Bytes().size())),
                          C.toString(qulonglong(std::min<uint32_t>(Done->PlannedBytes(), UINT32_MAX))));
    std::vector<uint8_t> Bytes = Done->TakeBytes();
    const FileFilter::Group Group = FileFilter::GroupOf(Extension.empty() ? std::string() : "x." + Extension);

    QByteArray Data(reinterpret_cast<const char*>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
    {
        QBuffer Probe(&Data);
        Probe.open(QIODevice::ReadOnly);
        // The format is judged from the bytes' content, so a picture with a wrong extension still
        // shows as a picture.
        if (!Data.isEmpty() && !QImageReader::imageFormat(&Probe).isEmpty()) {
            Held = std::move(Bytes); // for the hex view, should the picture not decode
            // Decoded on the pool at the pane's size; the answer is dropped when another file
            // was chosen meanwhile.
            Decoding = true;
            const uint64_t Mine = Ticket;
            const QSize Fit = Pages->size() * devicePixelRatioF();
            QPointer<PreviewPane> Self(this);
            // Data is captured by value, so the worker has its own QByteArray; Self and Mine let
            // the result find out whether it is still wanted.
            Pool.start([Self, Mine, Data, Fit] {
                QBuffer Buffer;
                Buffer.setData(Data);
                Buffer.open(QIODevice::ReadOnly);
                QImageReader Reader(&Buffer);
                Reader.setAutoTransform(true);
                QSize Size = Reader.size();
                if (Size.isValid() && Fit.width() > 0 && Fit.height() > 0 &&
                    (Size.width() > 2 * Fit.width() || Size.height() > 2 * Fit.height()) &&
                    !(Reader.transformation() & QImageIOHandler::TransformationRotate90))
                    Reader.setScaledSize(Size.scaled(Fit * 2, Qt::KeepAspectRatio));
                const QImage Image = Reader.read();
                // The result goes back to the application's thread through a queued call, where
                // the pane and its ticket are checked before the picture is shown.
                QMetaObject::invokeMethod(
                    qApp, [Self, Mine, Image] {
                        if (Self && Self->Ticket == Mine)
                            Self->ShowPicture(Image);
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
    }
    if (Group == FileFilter::Videos) {
        // A negative Seconds means the container's duration was not found in the bytes read.
        const MediaFacts Facts = ReadMediaFacts(Extension, Bytes);
        QStringList Lines;
        Lines << QStringLiteral("Video");
        Lines << (Facts.Seconds >= 0 ? QStringLiteral("Duration: %1").arg(Duration(Facts.Seconds))
                                     : QStringLiteral("Duration: not stated in the bytes read"));
        if (Facts.Width > 0)
            Lines << QStringLiteral("Picture: %1 × %2").arg(Facts.Width).arg(Facts.Height);
        VideoView->setText(Lines.join(QLatin1Char('\n')));
        Finish(Page::Video);
        return;
    }
    if (LooksLikeText(Bytes)) {
        std::vector<uint8_t> Start(Bytes.begin(), Bytes.begin() + std::min(Bytes.size(), TextPageBytes));
        QStringList Lines = TViewerDialog::TextOf(Start).split(QLatin1Char('\n'));
        if (Lines.size() > TextPageLines)
            Lines.resize(TextPageLines);
        TextView->setPlainText(Lines.join(QLatin1Char('\n')));
        Finish(Page::Text);
        return;
    }
    Held = std::move(Bytes);
    ShowHex();
}

void PreviewPane::ShowHex() {
    Decoded = QImage();
    QString Hex;
    // Rows of 16, the last one shorter: 40 bytes give rows at offsets 0, 16 and 32, the last
    // holding 8.
    const size_t N = std::min(Held.size(), HexPageBytes);
    for (size_t Off = 0; Off < N; Off += 16)
        Hex += TViewerDialog::HexLine(static_cast<uint32_t>(Off), Held.data() + Off, std::min<size_t>(16, N - Off)) +
               QLatin1Char('\n');
    if (Held.empty())
        Hex = QStringLiteral("(no bytes)");
    HexView->setPlainText(Hex);
    Held.clear();
    Finish(Page::Hex);
}

void PreviewPane::ShowPicture(const QImage& Image) {
    Decoding = false;
    if (Image.isNull()) {
        // Not even a damaged picture: its bytes.
        Notes += (Notes.isEmpty() ? QString() : QStringLiteral("\n")) +
                 QStringLiteral("The picture could not be decoded; its first bytes are shown.");
        ShowHex();
        return;
    }
    // Decoded keeps the full decoded picture, so every resize scales from it and not from an
    // earlier fitted copy.
    Held.clear();
    Decoded = Image;
    Finish(Page::Picture);
    FitPicture();
}

void PreviewPane::Finish(Page Which) {
    Current = Which;
    Pages->setCurrentIndex(static_cast<int>(Which));
    LabelNote->setText(Notes);
    LabelNote->setVisible(!Notes.isEmpty());
    emit Shown();
}

void PreviewPane::FitPicture() {
    if (Decoded.isNull())
        return;
    const QSize Room = ImageView->size();
    // Until its page is laid out the label may be tiny, so fitting waits for the resize that gives
    // it room.
    if (Room.width() < 2 || Room.height() < 2)
        return;
    const qreal Ratio = devicePixelRatioF();
    // Larger or smaller than the room: scaled to fit it, its shape kept.
    const QImage Fitted = Decoded.scaled(Room * Ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap Shown = QPixmap::fromImage(Fitted);
    // Scaled in device pixels and tagged with the ratio, so the picture fills the room sharply: a
    // 400×300 room at ratio 2 turns 1600×1066 into 800×533, shown at about 400×266.
    Shown.setDevicePixelRatio(Ratio);
    ImageView->setPixmap(Shown);
}

void PreviewPane::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // This covers changes to the whole pane; the event filter covers the label changing size on
    // its own.
    FitPicture();
}

bool PreviewPane::eventFilter(QObject* Watched, QEvent* Event) {
    // The picture's room is known once its page is laid out.
    if (Watched == ImageView && Event->type() == QEvent::Resize)
        FitPicture();
    return QWidget::eventFilter(Watched, Event);
}

} // namespace stickmend
