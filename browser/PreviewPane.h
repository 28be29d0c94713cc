#pragma once
#include <QImage>
#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;

namespace stickmend {

class PreviewRead;
class TCustomFile;
class TFATdrive;

// The pane beside the file list (View > "Preview", F3) that shows the selected file as a save
// with the view's reading choice writes it (the engine's PreviewRead): pictures through Qt's
// image plugins, turned as their EXIF orientation says and scaled to fit; the first page of a
// text; for videos what the container states (duration, picture size); the hex view of the
// first bytes otherwise. A damaged file shows what its clusters hold now (a JPEG with grey
// where its data broke). A file larger than the limit is shown from its start.
//
// The bytes are read on the window's thread in slices of at most SliceTime each, between
// events (the sector layer is not re-entrant), and only while MayRead answers true; pictures
// are decoded on a thread pool.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    enum class Page { Nothing, Picture, Text, Hex, Video };
    static constexpr int SliceMilliseconds = 20;

    explicit PreviewPane(QWidget* Parent = nullptr);
    ~PreviewPane() override;

    // Starts showing File (none: the pane is emptied), read with Choice (a FAT file: its FAT
    // choice; another volume type's: a value of its drive's ChoiceOfIndex); at most Limit bytes.
    void ShowFile(const TCustomFile* File, uint8_t Choice, uint32_t Limit);
    // Stops any reading and empties the pane (the drive is about to go).
    void Clear();
    // Reading or decoding is still going on.
    bool Busy() const;
    Page Showing() const { return Current; }
    const QImage& Picture() const { return Decoded; }

    // Whether the sector layer may be used now (not while a save or a scan runs).
    std::function<bool()> MayRead;

    QLabel* LabelTitle;
    QStackedWidget* Pages;
    QLabel* ImageView;
    QPlainTextEdit* TextView;
    QPlainTextEdit* HexView;
    QLabel* VideoView;
    QLabel* LabelNote;

signals:
    // The file's content is on show (or could not be read).
    void Shown();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ReadSlice();
    void Present();
    void ShowPicture(const QImage& Image);
    void ShowHex();
    void Finish(Page Which);
    void FitPicture();

    std::unique_ptr<PreviewRead> Reading;
    std::string Extension;
    QString Notes;
    QTimer* ReadTimer;
    QThreadPool Pool;
    uint64_t Ticket = 0;
    bool Decoding = false;
    bool InSlice = false;
    Page Current = Page::Nothing;
    QImage Decoded;
    std::vector<uint8_t> Held; // the bytes read, while a picture of them is decoded
};

} // namespace stickmend
