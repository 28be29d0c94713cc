#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace stickmend {

class FileListView;
class FileListRow;
class PreviewRead;

// Thumbnails of the pictures in the file list's icon views. Only the items in sight are
// read, each once per session (the pictures are cached by entry: name, first cluster, size,
// kind and reading choice). The bytes are read on the window's thread in slices of at most
// SliceMilliseconds, between events (the sector layer is not re-entrant), and only while
// MayRead answers true; the JPEG's own EXIF thumbnail is taken when it has one (only the
// file's start is read then), else the picture is decoded at the big icons' size
// (QImageReader::setScaledSize) on a thread pool. A scroll drops the work for the items
// that went out of sight.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int SliceMilliseconds = 20;
    // The start of a file read first, for its EXIF block.
    static constexpr uint32_t HeadBytes = 128 * 1024;
    // A picture larger than this is not read for a thumbnail.
    static constexpr uint32_t Limit = 32u << 20;

    ThumbnailLoader(FileListView& List, QObject* Parent = nullptr);
    ~ThumbnailLoader() override;

    // The reading choice of the list's entries (the view's), set by the window per folder.
    std::function<uint8_t(const FileListRow& Row)> ChoiceOf;
    std::function<bool()> MayRead;

    // Looks again at what is in sight (after a scroll, a resize, a new fill, a style change).
    void Refresh();
    // Forgets every picture and stops (another drive).
    void Forget();
    // Work waiting or going on.
    bool Busy() const;
    int Cached() const { return static_cast<int>(Cache.size()); }
    // Items whose reading was started (for the tests: scrolled-away items are not read).
    uint64_t ReadsStarted() const { return Started; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

signals:
    // A thumbnail was put on its item.
    void ThumbnailShown(int Row);
    // Nothing waits and nothing is being read or decoded.
    void Idle();

private:
    struct Job;
    void ReadSlice();
    void StartNext();
    void Decode(std::unique_ptr<Job> Done, bool FromExif);
    QString KeyOf(const FileListRow& Row) const;
    bool InSight(int Row) const;
    QSize IconSquare() const;

    FileListView& List;
    QTimer* Timer;
    QTimer* Later;
    QThreadPool Pool;
    QHash<QString, QImage> Cache;
    QHash<QString, bool> Failed;
    std::deque<int> Waiting;
    std::unique_ptr<Job> Current;
    int Decoding = 0;
    uint64_t Generation = 0;
    uint64_t Started = 0;
    bool InSlice = false;
};

} // namespace stickmend
