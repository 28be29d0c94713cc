/*
 * Lets the user pick a cluster range for a scan with two sliders running from 0 to SliderMax. The
 * begin slider maps onto clusters from 2 and the end slider onto clusters up to ClusterCount+1.
 * Each slider fills its number box, and the size label is computed from the two boxes using
 * BytesPerCluster. Before Execute, the caller sets ClusterCount and BytesPerCluster. After an
 * accept, Execute stores the numbers typed or shown in the boxes in StartCluster and EndCluster.
 */
#include "browser/clusdlg.h"

#include "browser/DialogMetrics.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <optional>

namespace stickmend {

namespace {

// Nearest integer, halves to even.
int64_t RoundHalfEven(double X) {
    // For example 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0.
    double Floor = std::floor(X);
    const double Fraction = X - Floor;
    if (Fraction > 0.5 || (Fraction == 0.5 && std::fmod(Floor, 2.0) != 0.0))
        Floor += 1.0;
    return static_cast<int64_t>(Floor);
}

// A box's text as a 32-bit decimal number (blanks around it allowed), or nothing.
std::optional<int32_t> Decimal(const QLineEdit* Edit) {
    bool Ok = false;
    // The text is trimmed first, so " 12 " gives 12. Both "12a" and numbers beyond int's range
    // fail.
    const int Value = Edit->text().trimmed().toInt(&Ok, 10);
    return Ok ? std::optional<int32_t>(Value) : std::nullopt;
}

QSlider* Slider(QWidget* Parent, const char* Name, const char* Accessible, int Position) {
    auto* S = new QSlider(Qt::Horizontal, Parent);
    S->setObjectName(QString::fromLatin1(Name));
    S->setAccessibleName(QString::fromLatin1(Accessible));
    S->setRange(0, TClusterDialog::SliderMax);
    S->setValue(Position);
    S->setTickPosition(QSlider::TicksBelow);
    S->setTickInterval(5);
    // The slider sits in design units inside its group box, with the number box to its right.
    PlaceDesign(S, 12, 24, 240, 32);
    return S;
}

QLineEdit* NumberBox(QWidget* Parent, const char* Name, const char* Accessible) {
    auto* E = new QLineEdit(Parent);
    E->setObjectName(QString::fromLatin1(Name));
    E->setAccessibleName(QString::fromLatin1(Accessible));
    PlaceDesign(E, 260, 28, 74, 23);
    return E;
}

} // namespace

TClusterDialog::TClusterDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ClusterDialog"));
    setWindowTitle(QStringLiteral("Select range"));
    setAccessibleName(QStringLiteral("Select range"));
    setFont(DialogFont());
    // A fixed-size dialog with only a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    FixDesignSize(this, 363, 252);

    GroupBox1 = new QGroupBox(QStringLiteral("Begin cluster"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setAccessibleName(QStringLiteral("Begin cluster"));
    PlaceDesign(GroupBox1, 8, 8, 347, 72);
    TrackBarStartClus = Slider(GroupBox1, "TrackBarStartClus", "Begin cluster slider", 0);
    EditStartClus = NumberBox(GroupBox1, "EditStartClus", "Begin cluster");
    GroupBox2 = new QGroupBox(QStringLiteral("End cluster"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setAccessibleName(QStringLiteral("End cluster"));
    PlaceDesign(GroupBox2, 8, 88, 347, 72);
    TrackBarEndClus = Slider(GroupBox2, "TrackBarEndClus", "End cluster slider", SliderMax);
    EditEndClus = NumberBox(GroupBox2, "EditEndClus", "End cluster");

    Label1 = new QLabel(QStringLiteral("Scan Size:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(QStringLiteral("Scan Size:"));
    PlaceDesign(Label1, 16, 174, 80, 17);
    LabelSize = new QLabel(this);
    LabelSize->setObjectName(QStringLiteral("LabelSize"));
    LabelSize->setAccessibleName(QStringLiteral("Scan size"));
    PlaceDesign(LabelSize, 100, 174, 160, 17);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setAccessibleName(QStringLiteral("OK"));
    OKBtn->setDefault(true);
    PlaceDesign(OKBtn, 192, 214, 75, 25);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    PlaceDesign(CancelBtn, 276, 214, 75, 25);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(TrackBarStartClus, &QSlider::valueChanged, this,
            &TClusterDialog::TrackBarStartClusChange);
    connect(TrackBarEndClus, &QSlider::valueChanged, this, &TClusterDialog::TrackBarEndClusChange);
}

// Maps a slider position onto ClusterCount-2 steps. For example, with ClusterCount 1001 and the
// slider exactly at half its range, 499.5 rounds to 500.
int64_t TClusterDialog::SliderClusters(int Position) const {
    return RoundHalfEven(static_cast<double>(Position) / SliderMax *
                         (static_cast<double>(ClusterCount) - 2));
}

void TClusterDialog::FormActivate() {
    GroupBox1->setTitle(QStringLiteral("Begin cluster (Min: 2)"));
    // Widened to 64 bits before adding one.
    GroupBox2->setTitle(QStringLiteral("End cluster (Max: ") +
                        QString::number(static_cast<int64_t>(ClusterCount) + 1) +
                        QStringLiteral(")"));
    // Fills both boxes from the current slider positions, so earlier typing is replaced on each
    // Execute.
    TrackBarStartClusChange();
    TrackBarEndClusChange();
    UpdateSize();
}

void TClusterDialog::TrackBarStartClusChange() {
    // The start may not pass the end: the slider moves, the box keeps its number.
    if (TrackBarStartClus->value() > TrackBarEndClus->value())
        return;
    // Position 0 gives cluster 2, the first cluster number.
    EditStartClus->setText(QString::number(SliderClusters(TrackBarStartClus->value()) + 2));
    UpdateSize();
}

void TClusterDialog::TrackBarEndClusChange() {
    if (TrackBarEndClus->value() < TrackBarStartClus->value())
        return;
    // The offset of 3 makes the top position give ClusterCount+1, the Max in the title, and the
    // bottom position give 3.
    EditEndClus->setText(QString::number(SliderClusters(TrackBarEndClus->value()) + 3));
    UpdateSize();
}

void TClusterDialog::UpdateSize() {
    const std::optional<int32_t> Start = Decimal(EditStartClus);
    const std::optional<int32_t> End = Decimal(EditEndClus);
    // When either box is not a number, the label keeps its old text.
    if (!Start || !End)
        return;
    // For example, clusters 2 to 1025 are 1024 clusters, and at 4096 bytes each that gives "4 MB".
    const double MB = (static_cast<double>(*End) - *Start + 1) / 1024 * BytesPerCluster / 1024;
    LabelSize->setText(QString::number(RoundHalfEven(MB)) + QStringLiteral(" MB"));
}

bool TClusterDialog::Execute() {
    FormActivate();
    if (exec() != QDialog::Accepted)
        return false;
    // A box that is not a number after OK leaves its field unchanged, yet true is still returned.
    if (const std::optional<int32_t> Start = Decimal(EditStartClus))
        StartCluster = *Start;
    if (const std::optional<int32_t> End = Decimal(EditEndClus))
        EndCluster = *End;
    return true;
}

} // namespace stickmend
