// The file list's large icons: names on two lines, and an icon for the kind of file when the
// desktop theme has none of its own.
#include "browser/AppIcons.h"
#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/FileListView.h"
#include "browser/IconCaptionDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStyle>
#include <gtest/gtest.h>

using namespace stickmend;

TEST(FileListIcons, KindsOfFilesHaveTheirOwnIconsWhenTheThemeHasNone) {
    struct Case {
        const char* Key;
        const char* Kind;
    } Cases[] = {
        {"image-jpeg", "photo"},
        {"image-x-generic", "photo"},
        {"video-mp4", "video"},
        {"video-x-generic", "video"},
        {"audio-mpeg", "audio"},
        {"audio-x-generic", "audio"},
        {"text-plain", "document"},
        {"text-x-generic", "document"},
        {"x-office-document", "document"},
        {"x-office-spreadsheet", "document"},
        {"application-pdf", "document"},
        {"application-vnd.openxmlformats-officedocument.wordprocessingml.document", "document"},
        {"application-zip", "archive"},
        {"application-x-7z-compressed", "archive"},
        {"application-x-compressed-tar", "archive"},
        {"package-x-generic", "archive"},
        {"application-vnd.ms-cab-compressed", "archive"},
        {"application-vnd.ms-excel", "document"},
        {"application-x-executable", ""},
        {"application-octet-stream", ""},
        {"", ""},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FileKindIcon(QLatin1String(C.Key)), QLatin1String(C.Kind)) << C.Key;

    // A key no theme has: our icon of its kind, never the generic page; a folder stays a folder.
    for (const char* Kind : {"photo", "video", "audio", "document", "archive"})
        EXPECT_FALSE(AppIcon(QLatin1String(Kind)).pixmap(32, 32).isNull()) << Kind;
    const QString Unknown = QStringLiteral("image-x-no-theme-has-this");
    ASSERT_FALSE(QIcon::hasThemeIcon(Unknown));
    EXPECT_EQ(ThemedIcon(Unknown, false).cacheKey(), AppIcon(QStringLiteral("photo")).cacheKey());
    EXPECT_EQ(ThemedIcon(QStringLiteral("application-x-no-theme-has-this"), false).cacheKey(),
              AppIcon(QStringLiteral("file")).cacheKey());
    EXPECT_EQ(ThemedIcon(Unknown, true).cacheKey(), AppIcon(QStringLiteral("folder")).cacheKey());
}

TEST(FileListIcons, LongNamesTakeTwoLinesAndOnlyThenAreCut) {
    const QFont Font = QApplication::font();
    const QFontMetrics Metrics(Font);
    const QChar Ellipsis(0x2026);
    auto Width = [&](const char* Text) { return Metrics.horizontalAdvance(QLatin1String(Text)) + 2; };

    // Between words where it can.
    EXPECT_EQ(IconCaptionDelegate::CaptionLines(QStringLiteral("Holiday photo 2023.jpg"), Font, Width("Holiday photo")),
              (QStringList{"Holiday photo", "2023.jpg"}));
    // Inside a word where it must: the whole name, more than 8 characters on the first line.
    const QString Long = QStringLiteral("IMG_20230514_1234.JPG");
    const QStringList Lines = IconCaptionDelegate::CaptionLines(Long, Font, Width("IMG_20230514"));
    ASSERT_EQ(Lines.size(), 2);
    EXPECT_GT(Lines[0].size(), 8);
    EXPECT_EQ(Lines.join(QString()), Long);
    // A name that needs more than two lines is cut at the end of the second.
    const QStringList Cut =
        IconCaptionDelegate::CaptionLines(QStringLiteral("A_VERY_LONG_NAME_FROM_A_CAMERA_ROLL_0001.JPG"), Font, Width("IMG_2023"));
    ASSERT_EQ(Cut.size(), 2);
    EXPECT_TRUE(Cut[1].endsWith(Ellipsis)) << Cut[1].toStdString();
    EXPECT_FALSE(Cut[0].contains(Ellipsis));
    // A short name stays on one line.
    EXPECT_EQ(IconCaptionDelegate::CaptionLines(QStringLiteral("A.TXT"), Font, Width("IMG_2023")), QStringList{"A.TXT"});
}

TEST(FileListIcons, TheLargeIconStyleGivesEachNameTwoLines) {
    FileListView List;
    List.AddColumn("File Name", 150);
    FileListRow* Row = List.Model()->AddRow();
    Row->SetCaption("IMG_20230514_123456.JPG");
    Row->SetIcon("image-jpeg");
    List.resize(400, 300);
    List.show();

    List.SetViewStyle(FileListView::Style::Icon);
    QListView* Icons = List.IconView();
    ASSERT_NE(qobject_cast<IconCaptionDelegate*>(Icons->itemDelegate()), nullptr);
    const int Lines = IconCaptionDelegate::MaxLines * Icons->fontMetrics().lineSpacing();
    EXPECT_GE(Icons->gridSize().height(), Icons->iconSize().height() + Lines);
    EXPECT_GE(Icons->visualRect(List.Model()->index(0, 0)).height(), Icons->iconSize().height() + Lines);
    // The other styles keep one line per name, cut where the cell ends. The view gives every
    // item the size of the first one: a short first name must not make the cells narrow.
    FileListRow* Short = List.Model()->AddRow();
    Short->SetCaption("A.TXT");
    List.Model()->SortRows([](const ListItem& A, const ListItem& B) { return A.Caption().size() < B.Caption().size() ? -1 : 1; });
    ASSERT_EQ(List.Model()->Row(0), Short);
    for (FileListView::Style Style : {FileListView::Style::List, FileListView::Style::SmallIcon}) {
        List.SetViewStyle(Style);
        EXPECT_EQ(qobject_cast<IconCaptionDelegate*>(Icons->itemDelegate()), nullptr);
        EXPECT_GE(Icons->sizeHintForIndex(List.Model()->index(0, 0)).width(), Icons->gridSize().width() - 4)
            << int(Style);
    }
}

// A selected large icon shows its name on the highlight (the style alone highlights only a
// sliver where its own text would go, and the name would be drawn white on white).
TEST(FileListIcons, ASelectedNameIsDrawnOnTheHighlight) {
    QListView View;
    QStandardItemModel Model;
    QPixmap Picture(32, 32);
    Picture.fill(Qt::darkGray);
    Model.appendRow(new QStandardItem(QIcon(Picture), QStringLiteral("Diary.txt")));
    IconCaptionDelegate Delegate;
    QStyleOptionViewItem Opt;
    Opt.initFrom(&View);
    Opt.widget = &View;
    Opt.decorationSize = QSize(32, 32);
    Opt.decorationPosition = QStyleOptionViewItem::Top;
    Opt.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    Opt.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    Opt.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
    const QModelIndex Index = Model.index(0, 0);
    Opt.rect = QRect(QPoint(0, 0), Delegate.sizeHint(Opt, Index));
    QImage Image(Opt.rect.size(), QImage::Format_RGB32);
    Image.fill(Qt::white);
    {
        QPainter Painter(&Image);
        Delegate.paint(&Painter, Opt, Index);
    }
    const QRgb Highlight = Opt.palette.color(QPalette::Normal, QPalette::Highlight).rgb();
    const QFontMetrics Metrics(Opt.font);
    const int CaptionTop = Opt.decorationSize.height() + 3; // below the icon and its margin
    int HighlightPixels = 0, TextPixels = 0;
    for (int Y = CaptionTop; Y < CaptionTop + Metrics.height() && Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X) {
            const QRgb P = Image.pixel(X, Y);
            HighlightPixels += P == Highlight;
            TextPixels += P != Highlight && P != qRgb(255, 255, 255);
        }
    // The highlight lies behind the whole name, and the name stands out on it.
    EXPECT_GE(HighlightPixels, Metrics.horizontalAdvance(QStringLiteral("Diary.txt")) * Metrics.height() / 2);
    EXPECT_GT(TextPixels, 10);
}

// The rename box of a large icon lies over its name, not where the style puts text (lower).
TEST(FileListIcons, TheRenameBoxCoversTheName) {
    QListView View;
    QStandardItemModel Model;
    Model.appendRow(new QStandardItem(QStringLiteral("Diary.txt")));
    IconCaptionDelegate Delegate;
    QStyleOptionViewItem Opt;
    Opt.initFrom(&View);
    Opt.widget = &View;
    Opt.decorationSize = QSize(32, 32);
    const QModelIndex Index = Model.index(0, 0);
    Opt.rect = QRect(QPoint(100, 50), Delegate.sizeHint(Opt, Index));
    QLineEdit Editor;
    Delegate.updateEditorGeometry(&Editor, Opt, Index);
    const int NameTop = 50 + 32 + 3, NameBottom = NameTop + QFontMetrics(Opt.font).height();
    EXPECT_LE(Editor.geometry().top(), NameTop);
    EXPECT_GE(Editor.geometry().bottom() + 1, NameBottom);
    EXPECT_GE(Editor.geometry().top(), 50 + 32 - 4) << "over the icon";
    EXPECT_EQ(Opt.rect.left(), Editor.geometry().left());
    EXPECT_EQ(Opt.rect.width(), Editor.geometry().width());
    EXPECT_EQ(Qt::AlignHCenter, Editor.alignment() & Qt::AlignHorizontal_Mask);
}
