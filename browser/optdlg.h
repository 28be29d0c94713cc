#pragma once
#include "settings/FontRecord.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace stickmend {

class TOptions;

// "Settings": edits a TOptions. "OK" copies the controls into the settings for this run,
// "Save Settings" copies them and writes the settings file (the dialog stays open), "Cancel"
// leaves the settings as they are. Hidden and disabled controls are filled and read back like
// the others, so their values pass through unchanged.
//
//   if (TOptionsDialog::EditSettings(Options, this)) { ApplySettings(); RefreshList(); }
class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsDialog(QWidget* Parent = nullptr);

    // The settings edited (not owned).
    TOptions* Options = nullptr;

    // Fills every control from Options.
    void FillControls();
    // Copies every control into Options.
    void ReadControls();
    // Modal; true when closed with "OK" (ReadControls has then run).
    bool Execute();

    // Runs a dialog made for this call on Options: fills it, disables the Windows 9x groups,
    // shows it; on "OK" the controls are copied into Options and the result is true.
    static bool EditSettings(TOptions& Options, QWidget* Parent);

    // The font the sample panel shows, as the settings keep it.
    const FontRecord& PanelFont() const { return DemoFont; }
    // Gives the sample panel and the face-name edit a font (what "Select" does on OK).
    void SetPanelFont(const FontRecord& Font);
    // "Select": the font dialog on the sample panel's font.
    void ButtonSelectFontClick();
    // "Save setting".
    void ButtonSaveSettingClick();

    QTabWidget* PageControl1;
    QGroupBox* GroupBoxFont;
    QLineEdit* EditFontName;
    QPushButton* ButtonSelectFont;
    QLabel* PanelDemo;
    // The preview pane's limit in MB (PreviewLimit): a larger file is previewed from its start.
    QSpinBox* SpinEditPreviewLimit;
    QGroupBox* GroupBoxFileName;
    QRadioButton* RadioButtonAnsi;
    QLineEdit* EditDeletedAnsi;
    QRadioButton* RadioButtonMultiByte;
    QLineEdit* EditDeletedMultiByte;
    QCheckBox* CheckBoxSystemIcon;
    QGroupBox* GroupBoxLost;
    QLineEdit* EditLostSize;
    QCheckBox* CheckBoxScanLost;
    QGroupBox* GroupBoxPhysical;
    QCheckBox* CheckBoxINT13;
    QCheckBox* CheckBoxINT13EXT;
    QGroupBox* GroupBoxLogical;
    QCheckBox* CheckBoxINT25;
    QCheckBox* CheckBoxWinErrorMsg;
    QCheckBox* CheckBoxCache;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* ButtonSaveSetting;

    // The largest limit the box offers (the settings file keeps it as a positive dword).
    static constexpr int MaxPreviewMB = 2047;

private:
    FontRecord DemoFont;
    int ShownPreviewLimit = 0;
};

} // namespace stickmend
