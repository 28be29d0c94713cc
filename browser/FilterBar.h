#pragma once
#include "volume/FileFilter.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace stickmend {

// The bar above the file list that chooses which files it shows: the type groups (a menu of
// checkable groups), a minimum size, a date range (a menu with "From" and "To") and "Good
// only". Each change makes the engine's filter anew and is announced with Changed; the list
// is filled through it, and Select All and a save of a folder see what it shows.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(QWidget* Parent = nullptr);

    const FileFilter& Filter() const { return Current; }
    // Sets the controls from Value (as the user would) and announces the change.
    void SetFilter(const FileFilter& Value);
    // Every file shown again.
    void Clear();

    QPushButton* ButtonTypes;
    QMenu* MenuTypes;
    QAction* TypeActions[FileFilter::GroupCount];
    QComboBox* ComboMinSize;
    QPushButton* ButtonDates;
    QCheckBox* CheckSince;
    QDateEdit* EditSince;
    QCheckBox* CheckUntil;
    QDateEdit* EditUntil;
    QCheckBox* CheckGoodOnly;
    QToolButton* ButtonClear;

    // The minimum sizes offered, in bytes (0: any size).
    static constexpr uint64_t MinSizes[] = {0, 10u << 10, 100u << 10, 1u << 20, 10u << 20};

signals:
    void Changed();

private:
    // The controls as the filter; the captions of the menu buttons follow.
    void Rebuild();
    FileFilter Current;
    bool Setting = false;
};

} // namespace stickmend
