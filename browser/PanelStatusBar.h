#pragma once
#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <vector>

namespace stickmend {

// A status bar made of panels of fixed widths, each showing one text (StatusBar1 with three
// panels, the bars above the tree and the list with one).
class PanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    // Widths in device-independent pixels at 96 dpi; scaled for the screen.
    PanelStatusBar(const QString& Name, const std::vector<int>& Widths, QWidget* Parent = nullptr);

    int PanelCount() const { return static_cast<int>(Panels.size()); }
    QString PanelText(int Index) const;
    void SetPanelText(int Index, const QString& Text);
    // The text shown when the pointer rests on the panel (a cut-off text whole).
    void SetPanelToolTip(int Index, const QString& Text);
    QString PanelToolTip(int Index) const;
    // The width the panel has when there is room for it.
    int PanelWidth(int Index) const;
    // Width in the widget's own pixels (already scaled).
    void SetPanelWidth(int Index, int Width);

private:
    std::vector<QLabel*> Panels;
};

} // namespace stickmend
