#include "browser/drvdlg.h"

#include <algorithm>

#include "browser/DialogMetrics.h"
#include "devices/DriveDescription.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDrive.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace stickmend {

namespace {
constexpr int DriveRole = Qt::UserRole + 1;

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Text) {
    auto* Button = new QPushButton(QString::fromLatin1(Text), Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setAccessibleName(QString::fromLatin1(Text));
    return Button;
}
} // namespace

TDriveDlg::TDriveDlg(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("DriveDlg"));
    setWindowTitle(QStringLiteral("Please Select a Drive"));
    setAccessibleName(QStringLiteral("Please Select a Drive"));
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Wide enough for each drive's source, size, file system, label and partition name beside
    // its letter.
    FixDesignSize(this, 750, 260);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(QStringLiteral("Drives"));
    PlaceDesign(PageControl1, 8, 8, 589, 245);
    auto* Tab = new QWidget;
    Tab->setObjectName(QStringLiteral("TabsheetLogicalDrv"));
    Tab->setAccessibleName(QStringLiteral("Logical Drives"));
    PageControl1->addTab(Tab, QStringLiteral("Logical Drives"));
    auto* TabLayout = new QVBoxLayout(Tab);
    TabLayout->setContentsMargins(Scaled(this, 4), Scaled(this, 4), Scaled(this, 4),
                                  Scaled(this, 4));

    ListView1 = new QTreeWidget(Tab);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Drives found"));
    // The letter alone tells nothing on Linux: where the drive comes from, its size, file
    // system, label and the name of its partition (GPT) stand beside it, and its tooltip
    // gives them whole.
    ListView1->setColumnCount(6);
    ListView1->setHeaderLabels({QStringLiteral("Drive"), QStringLiteral("Source"),
                                QStringLiteral("Size"), QStringLiteral("File system"),
                                QStringLiteral("Label"), QStringLiteral("Partition")});
    ListView1->header()->setStretchLastSection(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setColumnWidth(0, Scaled(this, 88));
    ListView1->setColumnWidth(1, Scaled(this, 140));
    ListView1->setColumnWidth(2, Scaled(this, 68));
    ListView1->setColumnWidth(3, Scaled(this, 68));
    ListView1->setColumnWidth(4, Scaled(this, 96));
    ListView1->header()->setMinimumSectionSize(Scaled(this, 40));
    // A long source (a device with its model) is shortened in the middle; its tooltip
    // gives it whole.
    ListView1->setTextElideMode(Qt::ElideMiddle);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->viewport()->installEventFilter(this);
    TabLayout->addWidget(ListView1);

    ButtonOK = MakeButton(this, "ButtonOK", "OK");
    PlaceDesign(ButtonOK, 612, 32, 124, 25);
    ButtonOK->setDefault(true);
    ButtonOK->setEnabled(false);
    Button3 = MakeButton(this, "Button3", "Reload Drives");
    PlaceDesign(Button3, 612, 66, 124, 25);
    Button2 = MakeButton(this, "Button2", "Cancel");
    PlaceDesign(Button2, 612, 100, 124, 25);
    CheckBoxSkipBadClus = new QCheckBox(QStringLiteral("Skip bad clusters"), this);
    CheckBoxSkipBadClus->setObjectName(QStringLiteral("CheckBoxSkipBadClus"));
    CheckBoxSkipBadClus->setAccessibleName(QStringLiteral("Skip bad clusters"));
    CheckBoxSkipBadClus->setLayoutDirection(Qt::RightToLeft); // the text left of the box
    CheckBoxSkipBadClus->setChecked(true);
    PlaceDesign(CheckBoxSkipBadClus, 612, 140, 124, 21);
    ComboBoxFAT = new QComboBox(this);
    ComboBoxFAT->setObjectName(QStringLiteral("ComboBoxFAT"));
    ComboBoxFAT->setAccessibleName(QStringLiteral("FAT copy"));
    ComboBoxFAT->hide();
    // Under the check box: the column (OK, Reload Drives, Cancel, the check box)
    // keeps its order.
    ButtonSearchVolumes = MakeButton(this, "ButtonSearchVolumes", "Search volumes");
    ButtonSearchVolumes->setToolTip(QStringLiteral(
        "Search the selected drive's disk (every disk when none is selected) for FAT and exFAT volumes "
        "whose partition table or boot sector is gone"));
    PlaceDesign(ButtonSearchVolumes, 612, 166, 124, 25);
    LabelNotice = new QLabel(this);
    LabelNotice->setObjectName(QStringLiteral("LabelNotice"));
    LabelNotice->setAccessibleName(QStringLiteral("Notice"));
    LabelNotice->setWordWrap(true);
    LabelNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PlaceDesign(LabelNotice, 612, 198, 130, 56);
    LabelNotice->hide();

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &TDriveDlg::reject);
    connect(Button3, &QPushButton::clicked, this, &TDriveDlg::Button3Click);
    connect(ButtonSearchVolumes, &QPushButton::clicked, this, &TDriveDlg::ButtonSearchVolumesClick);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TDriveDlg::UpdateControls);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TDriveDlg::ListView1DblClick);
    connect(ComboBoxFAT, &QComboBox::activated, this, &TDriveDlg::ComboBoxFATChange);
}

void TDriveDlg::SetLists(TDeviceList* DeviceList, TDriveList* DriveList) {
    Devices = DeviceList;
    Drives = DriveList;
}

void TDriveDlg::SetNotice(const QString& Text) {
    LabelNotice->setText(Text);
    LabelNotice->setVisible(!Text.isEmpty());
}

bool TDriveDlg::Execute() {
    ActivatedByExecute = true;
    FormActivate();
    const int Result = exec();
    ActivatedByExecute = false;
    const int Drive = SelectedEntryDrive();
    if (Result != QDialog::Accepted || Drive < 0)
        return false;
    SelectedDrive = static_cast<uint8_t>(Drive);
    Remembered = KeyOf(Drive);
    // The hidden list holds the drive's own reading choice; when that is not among its items
    // (a boot sector claiming fewer FATs), the drive's FATCopy is handed over as it is.
    TCustomDrive* Chosen = Drives->Items(Drive);
    const int Choice = ListedChoice(ComboBoxFAT->currentIndex());
    if (Choice >= 0)
        SelectedFATCopy = static_cast<uint8_t>(Choice);
    else
        SelectedFATCopy = Chosen ? Chosen->FATCopy : 0;
    SkipBadClusters = CheckBoxSkipBadClus->isChecked();
    return true;
}

void TDriveDlg::FormActivate() {
    ButtonOK->setEnabled(false);
    // The entry selected before a rebuild (another window was active) stays selected when
    // its volume is still there; a new showing offers the one chosen last time. (The entries
    // of an earlier showing may name drives that a detection has freed since.)
    if (const int Before = SelectedEntryDrive(); Before >= 0 && Devices && !ActivatedByExecute)
        Remembered = KeyOf(Before);
    {
        const QSignalBlocker Blocker(ListView1);
        ListView1->clear();
    }
    if (Drives && Devices) {
        for (int I = 0; I < Drives->Count(); ++I) {
            const TCustomDrive* Drive = Drives->Items(I);
            const int DeviceIndex = Devices->IndexOf(Drive ? Drive->Device : nullptr);
            const std::string Text =
                DeviceIndex >= 0 ? Devices->GetDescription(DeviceIndex, false) : std::string();
            // Drives on physical disks have an empty description: only drive-letter volumes
            // are offered.
            if (Text.empty())
                continue;
            const DriveDescription& About = Devices->Describe(DeviceIndex);
            auto* Item = new QTreeWidgetItem(ListView1);
            Item->setText(0, QStringLiteral("Drive   ") + EngineText(Text) +
                                 QStringLiteral("Disk"));
            Item->setText(1, EngineText(About.Source()));
            Item->setText(2, EngineText(DriveDescription::SizeText(About.Bytes)));
            Item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            Item->setText(3, EngineText(About.FileSystem));
            Item->setText(4, About.Label.empty() ? QString()
                                                 : QLatin1Char('"') + EngineText(About.Label) + QLatin1Char('"'));
            Item->setText(5, EngineText(About.PartitionName));
            const QString Details = EngineText(About.Details());
            for (int Column = 0; Column < ListView1->columnCount(); ++Column)
                Item->setToolTip(Column, Details);
            Item->setData(0, DriveRole, I);
        }
    }
    SelectRemembered();
    UpdateControls();
}

std::pair<std::string, uint64_t> TDriveDlg::KeyOf(int DriveIndex) const {
    const TCustomDrive* Drive = Drives ? Drives->Items(DriveIndex) : nullptr;
    const int DeviceIndex = Drive && Devices ? Devices->IndexOf(Drive->Device) : -1;
    if (DeviceIndex < 0)
        return {};
    const DriveDescription& About = Devices->Describe(DeviceIndex);
    return {About.Path, About.Offset + uint64_t(Drive->SectorOffset) * 512};
}

void TDriveDlg::SelectRemembered() {
    if (ListView1->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* Chosen = ListView1->topLevelItem(0);
    if (!Remembered.first.empty()) {
        for (int Row = 0; Row < ListView1->topLevelItemCount(); ++Row) {
            QTreeWidgetItem* Item = ListView1->topLevelItem(Row);
            if (KeyOf(Item->data(0, DriveRole).toInt()) == Remembered) {
                Chosen = Item;
                break;
            }
        }
    }
    {
        const QSignalBlocker Blocker(ListView1);
        ListView1->setCurrentItem(Chosen);
        Chosen->setSelected(true);
    }
    ListView1->scrollToItem(Chosen);
    // Enter opens the entry at once: the list has the keyboard.
    ListView1->setFocus(Qt::OtherFocusReason);
}

int TDriveDlg::SelectedEntryDrive() const {
    const QList<QTreeWidgetItem*> Selected = ListView1->selectedItems();
    if (Selected.isEmpty() || !Drives)
        return -1;
    const int Index = Selected.front()->data(0, DriveRole).toInt();
    return Index >= 0 && Index < Drives->Count() && Index < 256 ? Index : -1;
}

void TDriveDlg::UpdateControls() {
    if (SelectedEntryDrive() >= 0) {
        CheckBoxSkipBadClus->setEnabled(true);
        ComboBoxFAT->setEnabled(true);
        ButtonOK->setEnabled(true);
        FillFATCombo();
    } else {
        ComboBoxFAT->clear();
        ComboBoxFAT->setEnabled(false);
        CheckBoxSkipBadClus->setEnabled(false);
        ButtonOK->setEnabled(false);
    }
}

void TDriveDlg::FillFATCombo() {
    const QSignalBlocker Blocker(ComboBoxFAT);
    ComboBoxFAT->clear();
    const int Index = SelectedEntryDrive();
    TCustomDrive* Drive = Index >= 0 ? Drives->Items(Index) : nullptr;
    if (!Drive) {
        ComboBoxFAT->setEnabled(false);
        return;
    }
    // The volume type's own choices: for FAT "no", the copies, "free"; for exFAT "auto" first.
    int Own = -1;
    for (const ReadingChoice& Choice : Drive->DriveChoices()) {
        if (Choice.Value == Drive->FATCopy)
            Own = ComboBoxFAT->count();
        ComboBoxFAT->addItem(EngineText(Choice.Text), int(Choice.Value));
    }
    ComboBoxFAT->setCurrentIndex(Own);
    ComboBoxFAT->setEnabled(true);
}

int TDriveDlg::ListedChoice(int Index) const {
    if (Index < 0 || Index >= ComboBoxFAT->count())
        return -1;
    return ComboBoxFAT->itemData(Index).toInt();
}

void TDriveDlg::ComboBoxFATChange(int Index) {
    const int Drive = SelectedEntryDrive();
    TCustomDrive* Chosen = Drive >= 0 ? Drives->Items(Drive) : nullptr;
    const int Choice = ListedChoice(Index);
    if (Chosen && Choice >= 0)
        Chosen->FATCopy = static_cast<uint8_t>(Choice);
}

void TDriveDlg::ListView1DblClick() {
    UpdateControls();
    if (SelectedEntryDrive() >= 0)
        accept();
}

void TDriveDlg::Button3Click() {
    if (Scanning)
        return;
    if (ScanDevices) {
        // The entries point into the drive list that the detection frees: none may be chosen
        // while it runs. The selected one is found again afterwards by where it lies.
        if (const int Before = SelectedEntryDrive(); Before >= 0)
            Remembered = KeyOf(Before);
        Scanning = true;
        {
            const QSignalBlocker Blocker(ListView1);
            ListView1->clear();
        }
        UpdateControls();
        for (QWidget* W : {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(Button3),
                           static_cast<QWidget*>(Button2)})
            W->setEnabled(false);
        ScanDevices();
        for (QWidget* W : {static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(Button3),
                           static_cast<QWidget*>(Button2)})
            W->setEnabled(true);
        Scanning = false;
    }
    FormActivate();
}

void TDriveDlg::ButtonSearchVolumesClick() {
    if (Scanning || !SearchVolumes)
        return;
    const int Drive = SelectedEntryDrive();
    // As for "Reload Drives": the detection that follows the search frees the drives.
    if (Drive >= 0)
        Remembered = KeyOf(Drive);
    Scanning = true;
    {
        const QSignalBlocker Blocker(ListView1);
        ListView1->clear();
    }
    UpdateControls();
    const QList<QWidget*> Busy = {PageControl1, Button3, Button2, ButtonSearchVolumes};
    for (QWidget* W : Busy)
        W->setEnabled(false);
    SearchVolumes(Drive);
    for (QWidget* W : Busy)
        W->setEnabled(true);
    Scanning = false;
    FormActivate();
}

void TDriveDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    emit Showing(true);
}

void TDriveDlg::hideEvent(QHideEvent* Event) {
    QDialog::hideEvent(Event);
    emit Showing(false);
}

void TDriveDlg::changeEvent(QEvent* Event) {
    QDialog::changeEvent(Event);
    if (Event->type() != QEvent::ActivationChange || !isActiveWindow() || !isVisible())
        return;
    // Execute has just filled the list for this showing; later activations (the user coming
    // back from another window) rebuild it.
    if (ActivatedByExecute)
        ActivatedByExecute = false;
    else if (!Scanning)
        FormActivate();
}

void TDriveDlg::closeEvent(QCloseEvent* Event) {
    if (Scanning) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TDriveDlg::reject() {
    if (!Scanning)
        QDialog::reject();
}

bool TDriveDlg::eventFilter(QObject* Watched, QEvent* Event) {
    // A click on the empty part of the list clears the selection (and so disables OK).
    if (Watched == ListView1->viewport() && Event->type() == QEvent::MouseButtonPress) {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (!ListView1->itemAt(Mouse->position().toPoint())) {
            ListView1->clearSelection();
            ListView1->setCurrentItem(nullptr);
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

} // namespace stickmend
