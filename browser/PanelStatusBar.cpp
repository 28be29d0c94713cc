#include "browser/PanelStatusBar.h"

#include "browser/Scaling.h"

namespace stickmend {

PanelStatusBar::PanelStatusBar(const QString& Name, const std::vector<int>& Widths, QWidget* Parent)
    : QStatusBar(Parent) {
    setObjectName(Name);
    setSizeGripEnabled(false);
    for (size_t I = 0; I < Widths.size(); ++I) {
        auto* Panel = new QLabel(this);
        Panel->setObjectName(Name + QStringLiteral("Panel") + QString::number(I));
        Panel->setAccessibleName(QStringLiteral("Status panel %1").arg(I + 1));
        Panel->setFrameShape(QFrame::StyledPanel);
        Panel->setFrameShadow(QFrame::Sunken);
        Panel->setContentsMargins(2, 0, 2, 0);
        // A panel has its width when there is room and is cut off by the window's edge when
        // there is not (a 900-wide panel above a narrow list), never widening the window.
        Panel->setMinimumWidth(0);
        Panel->setMaximumWidth(Scaled(this, Widths[I]));
        Panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        addWidget(Panel);
        Panels.push_back(Panel);
    }
}

QString PanelStatusBar::PanelText(int Index) const {
    return Index >= 0 && Index < PanelCount() ? Panels[size_t(Index)]->text() : QString();
}

void PanelStatusBar::SetPanelText(int Index, const QString& Text) {
    if (Index >= 0 && Index < PanelCount()) {
        // A panel is narrower than a long text (a save's line names its folder): the whole
        // text stays readable in the tooltip. SetPanelToolTip after this replaces it.
        Panels[size_t(Index)]->setText(Text);
        Panels[size_t(Index)]->setToolTip(Text);
    }
}

void PanelStatusBar::SetPanelToolTip(int Index, const QString& Text) {
    if (Index >= 0 && Index < PanelCount())
        Panels[size_t(Index)]->setToolTip(Text);
}

QString PanelStatusBar::PanelToolTip(int Index) const {
    return Index >= 0 && Index < PanelCount() ? Panels[size_t(Index)]->toolTip() : QString();
}

int PanelStatusBar::PanelWidth(int Index) const {
    return Index >= 0 && Index < PanelCount() ? Panels[size_t(Index)]->maximumWidth() : 0;
}

void PanelStatusBar::SetPanelWidth(int Index, int Width) {
    if (Index >= 0 && Index < PanelCount())
        Panels[size_t(Index)]->setMaximumWidth(Width < 0 ? 0 : Width);
}

} // namespace stickmend
