#pragma once
#include "ui/ClusterDialog.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace stickmend {

// "Select range": the clusters the lost-data scan looks at, with a slider and a number box
// for the first and for the last cluster and the size of the range in MB. Created once; the
// sliders keep their positions between showings, and each showing fills the boxes from them.
// The caller sets ClusterCount, StartCluster (2), EndCluster (ClusterCount + 1) and
// BytesPerCluster, calls Execute, and on true scans StartCluster..EndCluster.
class TClusterDialog : public QDialog, public ClusterDialog {
    Q_OBJECT
public:
    static constexpr int SliderMax = 50;

    explicit TClusterDialog(QWidget* Parent = nullptr);

    // Modal. OK: each box that holds a decimal number is stored in its field as typed, the
    // others leave the caller's preset; true. Cancel, Esc, close box: false, fields untouched.
    bool Execute() override;

    // Runs at each showing: the group captions, then both slider steps and the size.
    void FormActivate();
    void TrackBarStartClusChange();
    void TrackBarEndClusChange();
    // The size label from the two boxes (left as it is when either is not a number).
    void UpdateSize();

    QGroupBox* GroupBox1;
    QSlider* TrackBarStartClus;
    QLineEdit* EditStartClus;
    QGroupBox* GroupBox2;
    QSlider* TrackBarEndClus;
    QLineEdit* EditEndClus;
    QLabel* Label1;
    QLabel* LabelSize;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    // The cluster a slider position stands for, before the +2 (start) or +3 (end).
    int64_t SliderClusters(int Position) const;
};

} // namespace stickmend
