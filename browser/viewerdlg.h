#pragma once
#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QPlainTextEdit;
class QTabWidget;

namespace stickmend {

class FileReader;
class TCustomDrive;
class TCustomFile;
class TFATSelectDialog;

// "View": one file's content read straight from the volume (through its FileReader, the
// same for every volume type), shown as text on the page
// "text" and as offset, 16 bytes and their printable characters on the page "hex".
// Modal; Esc closes it. Created once; each showing replaces the content of the one before.
//
// At most LoadLimit bytes are read; a larger file (a damaged entry may claim 4 GiB) is cut
// there, and a note under the pages says so. A read that ends early is noted the same way.
class TViewerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t LoadLimit = 16u << 20;
    static constexpr size_t TextLineLimit = 1024;
    enum class Page { Text = 0, Hex = 1 };

    explicit TViewerDialog(QWidget* Parent = nullptr);
    ~TViewerDialog() override;

    // Shows the bytes Reader gives on the page "text" (caption "View as text: " + Name); Size
    // is the entry's size field. The result is true when the window was closed with OK; it has
    // no OK button, so closing gives false.
    bool ShowText(FileReader& Reader, const std::string& Name, uint64_t Size);
    // The same on the page "hex" (caption "View hex: " + Name).
    bool ShowHex(FileReader& Reader, const std::string& Name, uint64_t Size);

    // Fills the reading choice with the volume's list (TCustomDrive::ReadingChoices: on FAT
    // "no FAT (consecutive)", "FAT 1" up to its number of FAT copies, "free clusters only");
    // preselects the first for an entry under "Deleted files", else the volume's own.
    static void FillFATChoice(TFATSelectDialog& Dialog, const TCustomDrive& Drive, bool UnderDeletedFiles);
    // The view command: asks for the reading choice, then shows File (its shown name) on Which
    // page, read as a save with that choice reads it (TCustomDrive::OpenReader): the bytes
    // shown are the bytes a save writes. False when the choice was cancelled or File has no
    // volume.
    bool ViewFile(TFATSelectDialog& FATDialog, const TCustomFile& File, bool UnderDeletedFiles,
                  Page Which);

    // The bytes shown (at most LoadLimit) and whether the file was cut.
    const std::vector<uint8_t>& Bytes() const { return Content; }
    bool WasCut() const { return Cut; }

    // One line of the hex page: 8-digit offset, 16 bytes in two groups of 8, the printable
    // ASCII characters (others as ".").
    static QString HexLine(uint32_t Offset, const uint8_t* Data, size_t Count);
    // The text page's text: UTF-8 read as such, other bytes as code page 437, line ends
    // CR LF, CR and LF all made line breaks, other control characters shown as "."; a line
    // longer than TextLineLimit bytes is broken there (a file without line ends, such as
    // 16 MiB of zeros, would otherwise be one line that takes the text box minutes to lay out).
    static QString TextOf(const std::vector<uint8_t>& Bytes);

    QTabWidget* Notebook1;
    QPlainTextEdit* RichEdit1;
    QListView* HexView;
    QLabel* LabelNote;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    bool Show(FileReader& Reader, const std::string& Name, uint64_t Size, Page Which);
    // Reads the file up to LoadLimit; Size is the entry's size field.
    void Load(FileReader& Reader, uint64_t Size);

    std::vector<uint8_t> Content;
    bool Cut = false;
    class HexModel;
    HexModel* Hex;
};

} // namespace stickmend
