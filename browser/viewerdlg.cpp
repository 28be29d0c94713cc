#include "browser/viewerdlg.h"

#include "browser/DialogMetrics.h"
#include "browser/FATdlg.h"
#include "fat/DisplayName.h"
#include "fat/TFATFile.h"
#include "fat/TFATStream.h"
#include "fat/TFATdrive.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace stickmend {

// The hex page's lines, made when the view asks for them: a cut file of 16 MiB is a
// million lines, which are never all built.
class TViewerDialog::HexModel : public QAbstractListModel {
public:
    explicit HexModel(QObject* Parent) : QAbstractListModel(Parent) {}
    void SetBytes(const std::vector<uint8_t>* B) {
        beginResetModel();
        Bytes = B;
        endResetModel();
    }
    int rowCount(const QModelIndex& Parent) const override {
        if (Parent.isValid() || !Bytes)
            return 0;
        return static_cast<int>((Bytes->size() + 15) / 16);
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Bytes || !Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole))
            return {};
        const size_t Offset = size_t(Index.row()) * 16;
        if (Offset >= Bytes->size())
            return {};
        return HexLine(static_cast<uint32_t>(Offset), Bytes->data() + Offset,
                       std::min<size_t>(16, Bytes->size() - Offset));
    }

private:
    const std::vector<uint8_t>* Bytes = nullptr;
};

TViewerDialog::TViewerDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ViewerDialog"));
    setWindowTitle(QStringLiteral("View"));
    setAccessibleName(QStringLiteral("View"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(Scaled(this, 688), Scaled(this, 505));

    const QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Notebook1 = new QTabWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setAccessibleName(QStringLiteral("Pages"));
    Notebook1->setDocumentMode(true);

    RichEdit1 = new QPlainTextEdit;
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAccessibleName(QStringLiteral("Text"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setFont(Fixed);
    RichEdit1->installEventFilter(this);
    Notebook1->addTab(RichEdit1, QStringLiteral("Text"));

    HexView = new QListView;
    HexView->setObjectName(QStringLiteral("HexView"));
    HexView->setAccessibleName(QStringLiteral("Hex"));
    HexView->setUniformItemSizes(true);
    HexView->setFont(Fixed);
    HexView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    HexView->installEventFilter(this);
    Hex = new HexModel(this);
    HexView->setModel(Hex);
    Notebook1->addTab(HexView, QStringLiteral("Hex"));
    // Never used yet: the page "hex" is the one shown.
    Notebook1->setCurrentIndex(static_cast<int>(Page::Hex));
    Notebook1->installEventFilter(this);

    LabelNote = new QLabel(this);
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    LabelNote->setAccessibleName(QStringLiteral("Note"));
    LabelNote->setWordWrap(true);
    LabelNote->hide();

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    Layout->addWidget(Notebook1, 1);
    Layout->addWidget(LabelNote);

    connect(Notebook1, &QTabWidget::currentChanged, this, [this](int Index) {
        if (Index == static_cast<int>(Page::Text))
            RichEdit1->setFocus();
        else
            HexView->setFocus();
    });
}

TViewerDialog::~TViewerDialog() = default;

bool TViewerDialog::ShowText(TFATdrive& Drive, const std::string& Name, uint8_t FATCopy,
                             uint32_t Size, uint32_t FirstCluster) {
    TFATStream Stream(&Drive, FATCopy, Size, FirstCluster);
    return Show(Stream, Name, Size, Page::Text);
}

bool TViewerDialog::ShowHex(TFATdrive& Drive, const std::string& Name, uint8_t FATCopy,
                            uint32_t Size, uint32_t FirstCluster) {
    TFATStream Stream(&Drive, FATCopy, Size, FirstCluster);
    return Show(Stream, Name, Size, Page::Hex);
}

bool TViewerDialog::Show(TFATStream& Stream, const std::string& Name, uint32_t Size, Page Which) {
    setWindowTitle((Which == Page::Text ? QStringLiteral("View as text: ") : QStringLiteral("View hex: ")) +
                   EngineText(Name));
    Load(Stream, Size);
    RichEdit1->setPlainText(TextOf(Content));
    RichEdit1->moveCursor(QTextCursor::Start);
    Hex->SetBytes(&Content);
    HexView->scrollToTop();
    Notebook1->setCurrentIndex(static_cast<int>(Which));
    const bool Result = exec() == QDialog::Accepted;
    // The bytes go with the showing; the window keeps its pages empty until the next one.
    RichEdit1->clear();
    Hex->SetBytes(nullptr);
    Content.clear();
    Content.shrink_to_fit();
    return Result;
}

void TViewerDialog::Load(TFATStream& Stream, uint32_t Size) {
    const uint32_t Wanted = std::min(Stream.Size, LoadLimit);
    Content.assign(Wanted, 0);
    uint32_t Got = 0;
    while (Got < Wanted) {
        const int32_t N = Stream.Read(Content.data() + Got, static_cast<int32_t>(std::min<uint32_t>(Wanted - Got, 65536)));
        if (N <= 0)
            break;
        Got += static_cast<uint32_t>(N);
    }
    Content.resize(Got);
    Cut = Stream.Size > LoadLimit;
    const QLocale C = QLocale::c();
    QString Note;
    if (Got < Wanted)
        Note = QStringLiteral("Only %1 of %2 bytes could be read.")
                   .arg(C.toString(qulonglong(Got)), C.toString(qulonglong(Stream.Size)));
    else if (Cut)
        Note = QStringLiteral("The file has %1 bytes; only the first %2 MiB are shown.")
                   .arg(C.toString(qulonglong(Stream.Size)))
                   .arg(LoadLimit >> 20);
    // Why the bytes do not all come from the file's own clusters as the choice reads them:
    // the same words as the save's summary.
    if (Note.isEmpty() && !Stream.Plan.Note.empty())
        Note = EngineText(Stream.Plan.Note);
    if (Stream.Size < Size && Note.isEmpty())
        Note = QStringLiteral("The entry claims %1 bytes; the volume holds %2 of them.")
                   .arg(C.toString(qulonglong(Size)), C.toString(qulonglong(Stream.Size)));
    LabelNote->setText(Note);
    LabelNote->setVisible(!Note.isEmpty());
}

QString TViewerDialog::HexLine(uint32_t Offset, const uint8_t* Data, size_t Count) {
    static const char Digits[] = "0123456789ABCDEF";
    QString Line = QStringLiteral("%1  ").arg(Offset, 8, 16, QLatin1Char('0')).toUpper();
    QString Chars;
    for (size_t I = 0; I < 16; ++I) {
        if (I == 8)
            Line += QLatin1Char(' ');
        if (I < Count) {
            Line += QLatin1Char(Digits[Data[I] >> 4]);
            Line += QLatin1Char(Digits[Data[I] & 15]);
            Chars += Data[I] >= 0x20 && Data[I] < 0x7F ? QLatin1Char(char(Data[I])) : QLatin1Char('.');
        } else {
            Line += QStringLiteral("  ");
        }
        Line += QLatin1Char(' ');
    }
    return Line + QLatin1Char(' ') + Chars;
}

QString TViewerDialog::TextOf(const std::vector<uint8_t>& Bytes) {
    std::string Clean;
    Clean.reserve(Bytes.size() + Bytes.size() / TextLineLimit);
    size_t LineStart = 0;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        const uint8_t B = Bytes[I];
        if (Clean.size() - LineStart >= TextLineLimit && B != '\r' && B != '\n' &&
            (B < 0x80 || B >= 0xC0)) { // not inside a UTF-8 character
            Clean += '\n';
            LineStart = Clean.size();
        }
        if (B == '\r' || B == '\n') {
            if (B == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n')
                continue;
            Clean += '\n';
            LineStart = Clean.size();
        } else if (B < 0x20 && B != '\n' && B != '\t') {
            Clean += '.';
        } else if (B == 0x7F) {
            Clean += '.';
        } else {
            Clean += static_cast<char>(B);
        }
    }
    return QString::fromStdString(BytesToDisplayText(Clean));
}

void TViewerDialog::FillFATChoice(TFATSelectDialog& Dialog, uint8_t NumberOfFATs,
                                  bool UnderDeletedFiles, uint8_t DriveFATCopy) {
    Dialog.ComboBoxFAT->clear();
    Dialog.ComboBoxFAT->addItem(QStringLiteral("no FAT (consecutive)"));
    for (int K = 1; K <= std::min<int>(NumberOfFATs, TFATdrive::MaxListedFATCopies); ++K)
        Dialog.ComboBoxFAT->addItem(QStringLiteral("FAT ") + QString::number(K));
    Dialog.ComboBoxFAT->addItem(QString::fromLatin1(TFATdrive::FreeClustersText));
    const int Preset = UnderDeletedFiles ? 0 : TFATdrive::ListIndexOfFATChoice(DriveFATCopy, NumberOfFATs);
    Dialog.ComboBoxFAT->setCurrentIndex(Preset >= 0 && Preset < Dialog.ComboBoxFAT->count() ? Preset : 0);
}

bool TViewerDialog::ViewFile(TFATSelectDialog& FATDialog, const TFATFile& File,
                             bool UnderDeletedFiles, Page Which) {
    auto* Drive = dynamic_cast<TFATdrive*>(File.Drive);
    if (!Drive)
        return false;
    FillFATChoice(FATDialog, Drive->NumberOfFATs(), UnderDeletedFiles, Drive->FATCopy);
    if (!FATDialog.Execute())
        return false;
    const int Choice = TFATdrive::FATChoiceOfListIndex(FATDialog.SelectedFATCopy, Drive->NumberOfFATs());
    TFATStream Stream(Drive, File, Choice >= 0 ? static_cast<uint8_t>(Choice) : FATDialog.SelectedFATCopy);
    Show(Stream, DisplayName(File.Name), File.Size, Which);
    return true;
}

bool TViewerDialog::eventFilter(QObject* Watched, QEvent* Event) {
    // The window hears Esc before its pages do.
    if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TViewerDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (Notebook1->currentIndex() == static_cast<int>(Page::Text))
        RichEdit1->setFocus();
    else
        HexView->setFocus();
}

} // namespace stickmend
