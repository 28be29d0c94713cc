/*
 * Builds the settings dialog on fixed design coordinates: a tab widget with a "View" page (file
 * list font and preview limit), a "File(s)" page (deleted-marker texts and lost-file size) and a
 * hidden drive page of BIOS-service switches, beside OK, Cancel and Save Settings buttons.
 * EditSettings is the way in: it points the dialog at the caller's TOptions, copies the values
 * into the controls with FillControls and runs the dialog modally. Only OK copies the controls
 * back, through ReadControls. Save Settings copies them back and stores the options at once, so
 * the caller's TOptions keeps those values even when the dialog is cancelled afterwards. The
 * chosen font is held in DemoFont, not in a control, between the font chooser and ReadControls.
 */
#include "browser/optdlg.h"

#include "browser/DialogMetrics.h"
#include "browser/FontRecordQt.h"
#include "browser/FontSelectDialog.h"
#include "sector/SectorAccess.h"
#include "settings/NumberText.h"
#include "settings/TOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <cstdint>

namespace stickmend {

namespace {

// Gives a widget its object name and its accessible name and returns it, so creating, naming and
// assigning a control fit in one expression.
template <typename W>
W* Named(W* Widget, const char* Name, const QString& Accessible) {
    Widget->setObjectName(QString::fromLatin1(Name));
    Widget->setAccessibleName(Accessible);
    return Widget;
}

// The accessible name is the caption with its surrounding spaces trimmed.
QCheckBox* CheckBox(QWidget* Parent, const char* Name, const QString& Text) {
    return Named(new QCheckBox(Text, Parent), Name, Text.trimmed());
}

// Labels get only an accessible name, no object name, and a fixed design height of 17.
QLabel* Label(QWidget* Parent, const QString& Text, int X, int Y, int Width) {
    auto* L = new QLabel(Text, Parent);
    L->setAccessibleName(Text);
    PlaceDesign(L, X, Y, Width, 17);
    return L;
}

} // namespace

TOptionsDialog::TOptionsDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The tab widget, 289 wide from x 8, leaves the strip from x 305 to the 389 edge for the three
    // buttons.
    FixDesignSize(this, 389, 250);

    PageControl1 = Named(new QTabWidget(this), "PageControl1", QStringLiteral("Settings pages"));
    PlaceDesign(PageControl1, 8, 8, 289, 234);

    // "View": the file list's font.
    auto* View = Named(new QWidget, "TabSheetView", QStringLiteral("View"));
    PageControl1->addTab(View, QStringLiteral("View"));
    GroupBoxFont = Named(new QGroupBox(QStringLiteral("Font"), View), "GroupBoxFont",
                         QStringLiteral("Font"));
    PlaceDesign(GroupBoxFont, 8, 8, 265, 150);
    Label(GroupBoxFont, QStringLiteral("Font:"), 12, 28, 44);
    EditFontName = Named(new QLineEdit(GroupBoxFont), "EditFontName", QStringLiteral("Font"));
    EditFontName->setReadOnly(true);
    PlaceDesign(EditFontName, 60, 24, 120, 23);
    ButtonSelectFont = Named(new QPushButton(QStringLiteral("Select"), GroupBoxFont),
                             "ButtonSelectFont", QStringLiteral("Select font"));
    PlaceDesign(ButtonSelectFont, 188, 23, 66, 25);
    Label(GroupBoxFont, QStringLiteral("Demo:"), 12, 62, 44);
    PanelDemo = Named(new QLabel(QStringLiteral("AaBbYyZz"), GroupBoxFont), "PanelDemo",
                      QStringLiteral("Font sample"));
    PanelDemo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelDemo->setAlignment(Qt::AlignCenter);
    PlaceDesign(PanelDemo, 60, 60, 194, 76);
    // Below the font: how much of a file the preview pane reads.
    Label(View, QStringLiteral("Preview files up to:"), 16, 170, 120);
    SpinEditPreviewLimit = Named(new QSpinBox(View), "SpinEditPreviewLimit",
                                 QStringLiteral("Preview files up to, in MB"));
    // The box never goes below 1 MB, and FillControls clamps the stored limit to the same
    // MaxPreviewMB ceiling.
    SpinEditPreviewLimit->setRange(1, MaxPreviewMB);
    SpinEditPreviewLimit->setSuffix(QStringLiteral(" MB"));
    SpinEditPreviewLimit->setToolTip(QStringLiteral("A larger file is previewed from its start"));
    PlaceDesign(SpinEditPreviewLimit, 140, 167, 90, 23);

    // "File(s)": the deleted-marker texts and the size of lost files.
    auto* Files = Named(new QWidget, "TabSheetFiles", QStringLiteral("File(s)"));
    PageControl1->addTab(Files, QStringLiteral("File(s)"));
    GroupBoxFileName = Named(new QGroupBox(QStringLiteral("File Name"), Files),
                             "GroupBoxFileName", QStringLiteral("File Name"));
    PlaceDesign(GroupBoxFileName, 8, 8, 265, 78);
    RadioButtonAnsi = Named(new QRadioButton(QStringLiteral("1 byte:"), GroupBoxFileName),
                            "RadioButtonAnsi", QStringLiteral("1 byte:"));
    PlaceDesign(RadioButtonAnsi, 12, 24, 64, 21);
    EditDeletedAnsi = Named(new QLineEdit(GroupBoxFileName), "EditDeletedAnsi",
                            QStringLiteral("Deleted marker, one byte"));
    EditDeletedAnsi->setMaxLength(1);
    PlaceDesign(EditDeletedAnsi, 80, 23, 48, 23);
    RadioButtonMultiByte = Named(new QRadioButton(QStringLiteral("2 bytes:"), GroupBoxFileName),
                                 "RadioButtonMultiByte", QStringLiteral("2 bytes:"));
    PlaceDesign(RadioButtonMultiByte, 12, 50, 64, 21);
    EditDeletedMultiByte = Named(new QLineEdit(GroupBoxFileName), "EditDeletedMultiByte",
                                 QStringLiteral("Deleted marker, two bytes"));
    EditDeletedMultiByte->setMaxLength(2);
    PlaceDesign(EditDeletedMultiByte, 80, 49, 48, 23);
    CheckBoxSystemIcon = CheckBox(Files, "CheckBoxSystemIcon", QStringLiteral("Use system icons"));
    // Always checked and disabled, and neither FillControls nor ReadControls touches it, so no
    // setting follows from it.
    CheckBoxSystemIcon->setChecked(true);
    CheckBoxSystemIcon->setEnabled(false);
    PlaceDesign(CheckBoxSystemIcon, 16, 92, 200, 21);
    GroupBoxLost = Named(new QGroupBox(QStringLiteral("Lost Files"), Files), "GroupBoxLost",
                         QStringLiteral("Lost Files"));
    PlaceDesign(GroupBoxLost, 8, 120, 265, 78);
    Label(GroupBoxLost, QStringLiteral("Default size:"), 12, 28, 90);
    EditLostSize = Named(new QLineEdit(GroupBoxLost), "EditLostSize",
                         QStringLiteral("Default size of a lost file"));
    PlaceDesign(EditLostSize, 104, 24, 110, 23);
    CheckBoxScanLost = CheckBox(GroupBoxLost, "CheckBoxScanLost",
                                QStringLiteral("Scan lost file(s)"));
    PlaceDesign(CheckBoxScanLost, 12, 52, 200, 21);
    // Hidden and disabled, yet FillControls and ReadControls still pass FindLostFiles through it,
    // so OK stores the value unchanged.
    CheckBoxScanLost->setEnabled(false);
    CheckBoxScanLost->hide();

    // The drive page of the Windows 9x services: its tab is never shown.
    auto* Drive = Named(new QWidget, "TabSheetDrive", tr("Drive"));
    PageControl1->addTab(Drive, tr("Drive"));
    // Index 2 is the Drive tab just added as the third page; its check boxes are still filled and
    // read like the visible ones.
    PageControl1->setTabVisible(2, false);
    GroupBoxPhysical = Named(new QGroupBox(tr("Physical drive (Win9x)"), Drive),
                             "GroupBoxPhysical", tr("Physical drive (Win9x)"));
    PlaceDesign(GroupBoxPhysical, 8, 8, 265, 70);
    CheckBoxINT13 = CheckBox(GroupBoxPhysical, "CheckBoxINT13",
                             tr("Use the BIOS services (INT13)"));
    PlaceDesign(CheckBoxINT13, 12, 22, 245, 21);
    CheckBoxINT13EXT = CheckBox(GroupBoxPhysical, "CheckBoxINT13EXT",
                                tr("Use the BIOS services (INT13 Extensions)"));
    PlaceDesign(CheckBoxINT13EXT, 12, 44, 245, 21);
    GroupBoxLogical = Named(new QGroupBox(tr("Logical drive (Win9x)"), Drive),
                            "GroupBoxLogical", tr("Logical drive (Win9x)"));
    PlaceDesign(GroupBoxLogical, 8, 84, 265, 48);
    CheckBoxINT25 = CheckBox(GroupBoxLogical, "CheckBoxINT25",
                             tr("Full read (INT25)"));
    PlaceDesign(CheckBoxINT25, 12, 22, 245, 21);
    CheckBoxWinErrorMsg = CheckBox(Drive, "CheckBoxWinErrorMsg",
                                   tr("Show Windows error messages"));
    PlaceDesign(CheckBoxWinErrorMsg, 20, 140, 245, 21);
    CheckBoxCache = CheckBox(Drive, "CheckBoxCache", tr("Read data from the cache first"));
    PlaceDesign(CheckBoxCache, 20, 164, 245, 21);

    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn", QStringLiteral("OK"));
    // Enter in the dialog presses OK.
    OKBtn->setDefault(true);
    PlaceDesign(OKBtn, 305, 30, 76, 25);
    CancelBtn = Named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn",
                      QStringLiteral("Cancel"));
    PlaceDesign(CancelBtn, 305, 62, 76, 25);
    ButtonSaveSetting = Named(new QPushButton(QStringLiteral("Save Settings"), this),
                              "ButtonSaveSetting", QStringLiteral("Save Settings"));
    PlaceDesign(ButtonSaveSetting, 305, 94, 76, 25);

    // Accepting is what lets Execute call ReadControls; rejecting leaves Options as it was.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSaveSetting, &QPushButton::clicked, this,
            &TOptionsDialog::ButtonSaveSettingClick);
    connect(ButtonSelectFont, &QPushButton::clicked, this, &TOptionsDialog::ButtonSelectFontClick);
}

// DemoFont is the value ReadControls stores; the sample panel and the read-only name field only
// display it.
void TOptionsDialog::SetPanelFont(const FontRecord& Font) {
    DemoFont = Font;
    ApplyFontRecord(PanelDemo, Font);
    EditFontName->setText(QString::fromStdString(Font.Name));
}

// Does nothing until Options is set, which EditSettings does before calling it.
void TOptionsDialog::FillControls() {
    if (!Options)
        return;
    const TOptions& O = *Options;
    CheckBoxINT13->setChecked(O.UseINT13);
    CheckBoxINT13EXT->setChecked(O.UseINT13EXT);
    CheckBoxINT25->setChecked(O.UseINT25);
    CheckBoxWinErrorMsg->setChecked(O.EnableWinErrorMsg);
    CheckBoxCache->setChecked(O.EnableCache);
    SetPanelFont(O.FileListFont);
    EditLostSize->setText(QString::number(O.LostDefaultSize));
    EditDeletedAnsi->setText(QString::fromStdString(O.DeletedCharAnsi));
    EditDeletedMultiByte->setText(QString::fromStdString(O.DeletedCharMultibyte));
    RadioButtonMultiByte->setChecked(O.DeletedUseMultiByte);
    RadioButtonAnsi->setChecked(!O.DeletedUseMultiByte);
    CheckBoxScanLost->setChecked(O.FindLostFiles);
    // Whole megabytes, rounded up (a limit the file gives in bytes stays as it is unless
    // the box is changed).
    SpinEditPreviewLimit->setValue(int(std::min<uint64_t>((uint64_t(O.PreviewLimit) + (1u << 20) - 1) >> 20, MaxPreviewMB)));
    // Read back from the box, after its own clamping, so ReadControls compares against what was
    // actually displayed.
    ShownPreviewLimit = SpinEditPreviewLimit->value();
}

void TOptionsDialog::ReadControls() {
    if (!Options)
        return;
    TOptions& O = *Options;
    // The drive page's switches are read even when their tab is hidden or their group is disabled.
    O.UseINT13 = CheckBoxINT13->isChecked();
    O.UseINT13EXT = CheckBoxINT13EXT->isChecked();
    O.UseINT25 = CheckBoxINT25->isChecked();
    O.EnableWinErrorMsg = CheckBoxWinErrorMsg->isChecked();
    O.EnableCache = CheckBoxCache->isChecked();
    O.FileListFont = DemoFont;
    O.LostDefaultSize = TextToUInt32(EditLostSize->text().toStdString());
    O.DeletedCharAnsi = EditDeletedAnsi->text().toStdString();
    O.DeletedCharMultibyte = EditDeletedMultiByte->text().toStdString();
    O.DeletedUseMultiByte = RadioButtonMultiByte->isChecked();
    O.FindLostFiles = CheckBoxScanLost->isChecked();
    // An unchanged box keeps the exact byte value. Example: 1,500,000 bytes shows as 2; only if
    // the user picks, say, 3 does the limit become 3 << 20 = 3,145,728 bytes.
    if (SpinEditPreviewLimit->value() != ShownPreviewLimit)
        O.PreviewLimit = uint32_t(SpinEditPreviewLimit->value()) << 20;
}

// Runs the dialog modally; the controls reach Options only when it closes with OK, and the result
// says whether they did.
bool TOptionsDialog::Execute() {
    if (exec() != QDialog::Accepted)
        return false;
    ReadControls();
    return true;
}

// The dialog lives only for this call, so the pointer to the caller's Options is never kept beyond
// it.
bool TOptionsDialog::EditSettings(TOptions& Options, QWidget* Parent) {
    TOptionsDialog Dialog(Parent);
    Dialog.Options = &Options;
    Dialog.FillControls();
    // On Windows NT both BIOS-service groups are greyed out; they sit on the hidden drive tab
    // either way.
    if (IsWindowsNT()) {
        Dialog.GroupBoxPhysical->setEnabled(false);
        Dialog.GroupBoxLogical->setEnabled(false);
    }
    return Dialog.Execute();
}

void TOptionsDialog::ButtonSelectFontClick() {
    // The chooser starts from the font currently shown; when it is cancelled, DemoFont and the
    // sample stay as they were.
    TFontSelectDialog Dialog(FontFromRecord(DemoFont), this);
    if (Dialog.exec() != QDialog::Accepted)
        return;
    // The colour is not chosen here, and sizes stay measured at the record's pixels per inch.
    SetPanelFont(RecordFromFont(Dialog.selectedFont(), DemoFont.Color, DemoFont.PixelsPerInch));
}

// Writes the controls into the caller's options and stores them while the dialog stays open, so a
// later Cancel does not undo these values.
void TOptionsDialog::ButtonSaveSettingClick() {
    ReadControls();
    if (Options)
        Options->SaveToRegistry();
}

} // namespace stickmend
