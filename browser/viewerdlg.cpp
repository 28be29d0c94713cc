/*
 * Reads up to LoadLimit bytes of one file through a FileReader into Content and shows them in two
 * ways. The text page gets a read-only plain text edit filled once by TextOf. The hex page gets
 * lines that HexModel formats on demand from a pointer to Content. Show ties these together: Load
 * fills Content and the note, both pages get the bytes, exec runs modally, and afterwards both
 * pages are emptied before Content is freed, so the model never points at released memory.
 * ViewFile puts the reading-choice dialog in front and opens the reader from the drive with the
 * chosen choice.
 */
#include "browser/viewerdlg.h"

#include "browser/DialogMetrics.h"
#include "browser/FATdlg.h"
#include "fat/DisplayName.h"
#include "volume/FileReader.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"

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
    // Only stores a pointer; the caller keeps the vector alive and must pass nullptr before
    // changing or freeing it. The reset makes the view drop every cached row.
    void SetBytes(const std::vector<uint8_t>* B) {
        beginResetModel();
        Bytes = B;
        endResetModel();
    }
    int rowCount(const QModelIndex& Parent) const override {
        if (Parent.isValid() || !Bytes)
            return 0;
        // Rounds up: 33 bytes give 3 rows, the last holding one byte. A 16 MiB buffer gives
        // 1,048,576 rows, which fits in an int.
        return static_cast<int>((Bytes->size() + 15) / 16);
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        // Gives the accessible role the same line, so a screen reader reads what is displayed.
        if (!Bytes || !Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole))
            return {};
        const size_t Offset = size_t(Index.row()) * 16;
        if (Offset >= Bytes->size())
            return {};
        // For the last row the count is the remainder: with 33 bytes, row 2 starts at 32 and gets
        // 1 byte.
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
    // The filters on the edit, the list and the notebook let Esc reach eventFilter whichever child
    // has the focus.
    RichEdit1->installEventFilter(this);
    Notebook1->addTab(RichEdit1, QStringLiteral("Text"));

    HexView = new QListView;
    HexView->setObjectName(QStringLiteral("HexView"));
    HexView->setAccessibleName(QStringLiteral("Hex"));
    // Uniform sizes let the list size a million rows without asking for each row's text.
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

    // Keyboard focus follows the page, so the arrow keys and the scroll keys work at once on the
    // page just chosen.
    connect(Notebook1, &QTabWidget::currentChanged, this, [this](int Index) {
        if (Index == static_cast<int>(Page::Text))
            RichEdit1->setFocus();
        else
            HexView->setFocus();
    });
}

TViewerDialog::~TViewerDialog() = default;

bool TViewerDialog::ShowText(FileReader& Reader, const std::string& Name, uint64_t Size) {
    return Show(Reader, Name, Size, Page::Text);
}

bool TViewerDialog::ShowHex(FileReader& Reader, const std::string& Name, uint64_t Size) {
    return Show(Reader, Name, Size, Page::Hex);
}

bool TViewerDialog::Show(FileReader& Reader, const std::string& Name, uint64_t Size, Page Which) {
    setWindowTitle((Which == Page::Text ? QStringLiteral("View as text: ") : QStringLiteral("View hex: ")) +
                   EngineText(Name));
    Load(Reader, Size);
    RichEdit1->setPlainText(TextOf(Content));
    RichEdit1->moveCursor(QTextCursor::Start);
    Hex->SetBytes(&Content);
    HexView->scrollToTop();
    Notebook1->setCurrentIndex(static_cast<int>(Which));
    // Esc and the close box end in reject, so the usual result is false.
    const bool Result = exec() == QDialog::Accepted;
    // The bytes go with the showing; the window keeps its pages empty until the next one.
    RichEdit1->clear();
    // The model is detached before Content is cleared, so the view cannot ask for rows from freed
    // bytes.
    Hex->SetBytes(nullptr);
    Content.clear();
    // clear() alone would keep up to 16 MiB allocated between showings; shrink_to_fit releases it.
    Content.shrink_to_fit();
    return Result;
}

void TViewerDialog::Load(FileReader& Reader, uint64_t Size) {
    const uint64_t Planned = Reader.Size();
    // Example: a reader of 20 MiB gives Wanted = 16,777,216. The min with LoadLimit keeps the cast
    // to 32 bits from truncating.
    const uint32_t Wanted = static_cast<uint32_t>(std::min<uint64_t>(Planned, LoadLimit));
    Content.assign(Wanted, 0);
    uint32_t Got = 0;
    while (Got < Wanted) {
        uint32_t N = 0;
        // A read that fails ends the showing before the chunk it failed in.
        if (!Reader.Read(Content.data() + Got, std::min<uint32_t>(Wanted - Got, 65536), N) || N == 0)
            break;
        Got += N;
    }
    // Content keeps only the bytes actually read, so both pages and Bytes() end where reading
    // stopped.
    Content.resize(Got);
    // Cut depends on the reader's size, not on what was read, so a cut file whose read also failed
    // counts as both.
    Cut = Planned > LoadLimit;
    const QLocale C = QLocale::c();
    QString Note;
    // Only one note is shown, in this order: short read, then cut, then the reader's own note,
    // then the size the entry claims.
    if (Got < Wanted)
        Note = QStringLiteral("Only %1 of %2 bytes could be read.")
                   .arg(C.toString(qulonglong(Got)), C.toString(qulonglong(Planned)));
    else if (Cut)
        Note = QStringLiteral("The file has %1 bytes; only the first %2 MiB are shown.")
                   .arg(C.toString(qulonglong(Planned)))
                   .arg(LoadLimit >> 20);
    // Why the bytes do not all come from the file's own clusters as the choice reads them:
    // the same words as the save's summary.
    if (Note.isEmpty() && !Reader.Note().empty())
        Note = EngineText(Reader.Note());
    // Example: an entry claiming 10,000 bytes whose reader plans 4,096 gets this note, but only if
    // no earlier note was chosen.
    if (Planned < Size && Note.isEmpty())
        Note = QStringLiteral("The entry claims %1 bytes; the volume holds %2 of them.")
                   .arg(C.toString(qulonglong(Size)), C.toString(qulonglong(Planned)));
    LabelNote->setText(Note);
    LabelNote->setVisible(!Note.isEmpty());
}

// Example: Offset 16 with one byte 0x41 gives "00000010  41", then padding, then " A". Missing
// bytes are padded with two spaces each, so the character column of a short last line still lines
// up.
QString TViewerDialog::HexLine(uint32_t Offset, const uint8_t* Data, size_t Count) {
    static const char Digits[] = "0123456789ABCDEF";
    // toUpper only changes the hex letters; the offset is zero-padded to 8 digits.
    QString Line = QStringLiteral("%1  ").arg(Offset, 8, 16, QLatin1Char('0')).toUpper();
    QString Chars;
    for (size_t I = 0; I < 16; ++I) {
        if (I == 8)
            Line += QLatin1Char(' ');
        if (I < Count) {
            Line += QLatin1Char(Digits[Data[I] >> 4]);
            Line += QLatin1Char(Digits[Data[I] & 15]);
            // Only 0x20 to 0x7E show as themselves; every other byte shows as ".".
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
    // Reserves one extra byte per TextLineLimit bytes for the breaks the loop may insert.
    Clean.reserve(Bytes.size() + Bytes.size() / TextLineLimit);
    size_t LineStart = 0;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        const uint8_t B = Bytes[I];
        // Breaks once the current line reaches 1024 bytes, but never on a line end or a UTF-8
        // continuation byte (0x80 to 0xBF), so a character is not split. Example: 3000 zero bytes
        // become lines of 1024, 1024 and 952 dots.
        if (Clean.size() - LineStart >= TextLineLimit && B != '\r' && B != '\n' &&
            (B < 0x80 || B >= 0xC0)) { // not inside a UTF-8 character
            Clean += '\n';
            LineStart = Clean.size();
        }
        if (B == '\r' || B == '\n') {
            // In CR LF the CR is skipped and the LF makes the break; a lone CR makes its own
            // break.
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

void TViewerDialog::FillFATChoice(TFATSelectDialog& Dialog, const TCustomDrive& Drive, bool UnderDeletedFiles) {
    Dialog.ComboBoxFAT->clear();
    for (const std::string& Text : Drive.ReadingChoices())
        Dialog.ComboBoxFAT->addItem(EngineText(Text));
    const int Preset = Drive.PresetChoiceIndex(!UnderDeletedFiles);
    // An index outside the combo's range, including a negative one, falls back to the first entry.
    Dialog.ComboBoxFAT->setCurrentIndex(Preset >= 0 && Preset < Dialog.ComboBoxFAT->count() ? Preset : 0);
}

bool TViewerDialog::ViewFile(TFATSelectDialog& FATDialog, const TCustomFile& File,
                             bool UnderDeletedFiles, Page Which) {
    TCustomDrive* Drive = File.Drive;
    // Without a drive nothing can be read, so the reading-choice dialog is never shown.
    if (!Drive)
        return false;
    FillFATChoice(FATDialog, *Drive, UnderDeletedFiles);
    if (!FATDialog.Execute())
        return false;
    // The combo index is turned into the drive's own choice; a drive that cannot open a reader for
    // it ends the command with false.
    const std::unique_ptr<FileReader> Reader = Drive->OpenReader(File, Drive->ChoiceOfIndex(FATDialog.SelectedFATCopy));
    if (!Reader)
        return false;
    // The viewer's own result (false whenever it is closed) is ignored; true means the file was
    // shown.
    Show(*Reader, File.ShownName(), File.ByteSize(), Which);
    return true;
}

bool TViewerDialog::eventFilter(QObject* Watched, QEvent* Event) {
    // The window hears Esc before its pages do.
    if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        reject();
        // Returning true keeps Esc from the child, so the text edit and the list never act on it.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TViewerDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Gives the focus to the page showing now, whichever page the last showing left current.
    if (Notebook1->currentIndex() == static_cast<int>(Page::Text))
        RichEdit1->setFocus();
    else
        HexView->setFocus();
}

} // namespace stickmend
