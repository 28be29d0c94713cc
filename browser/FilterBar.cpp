/*
 * Turns the filter controls into a FileFilter and keeps the button captions in step with it. Every
 * control's change signal leads to Rebuild, which reads all controls at once, stores the result in
 * Current and emits Changed. SetFilter goes the other way: it writes a filter back into the
 * controls. The Setting flag keeps Changed quiet while several controls change together, so one
 * SetFilter announces only once. Dates are kept in the packed FAT form on 16 bits, where 0 means
 * no bound.
 */
#include "browser/FilterBar.h"

#include "browser/Scaling.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>

namespace stickmend {

namespace {

// Used both for the menu caption and for the action's object name, so the two stay the same.
QString Capitalised(const char* Word) {
    QString Text = QString::fromLatin1(Word);
    Text[0] = Text[0].toUpper();
    return Text;
}

// Packs the year since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0
// to 4. For example, 2023-11-14 gives (43 << 9) | (11 << 5) | 14 = 22382. Seven year bits cover
// only 1980 to 2107; anything outside that, or an invalid date, gives 0, the filter's "no bound".
uint16_t FatDate(const QDate& Date) {
    if (!Date.isValid() || Date.year() < 1980 || Date.year() > 2107)
        return 0;
    return static_cast<uint16_t>(((Date.year() - 1980) << 9) | (Date.month() << 5) | Date.day());
}

// Reverses FatDate. It is only called with a nonzero value, because 0 would decode to month 0.
QDate QtDate(uint16_t Date) { return QDate(1980 + (Date >> 9), (Date >> 5) & 15, Date & 31); }

} // namespace

FilterBar::FilterBar(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("FilterBar"));
    setAccessibleName(QStringLiteral("Filter"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(Scaled(this, 2), Scaled(this, 2), Scaled(this, 2), Scaled(this, 2));
    Layout->setSpacing(Scaled(this, 4));

    // Push buttons with menus: they keep room for the menu's arrow beside the text.
    ButtonTypes = new QPushButton(this);
    ButtonTypes->setObjectName(QStringLiteral("ButtonTypes"));
    ButtonTypes->setAccessibleName(QStringLiteral("File types"));
    ButtonTypes->setToolTip(QStringLiteral("Show only files of these types"));
    MenuTypes = new QMenu(ButtonTypes);
    MenuTypes->setObjectName(QStringLiteral("MenuTypes"));
    MenuTypes->setAccessibleName(QStringLiteral("File types"));
    // All groups start checked, so a new bar shows every type.
    for (int I = 0; I < FileFilter::GroupCount; ++I) {
        const char* Name = FileFilter::GroupName(FileFilter::GroupAt(I));
        QAction* A = MenuTypes->addAction(Capitalised(Name));
        A->setObjectName(QStringLiteral("MenuType") + Capitalised(Name));
        A->setCheckable(true);
        A->setChecked(true);
        // The lambda ignores the new state because Rebuild reads every action again.
        connect(A, &QAction::toggled, this, [this] { Rebuild(); });
        TypeActions[I] = A;
    }
    ButtonTypes->setMenu(MenuTypes);
    Layout->addWidget(ButtonTypes);

    ComboMinSize = new QComboBox(this);
    ComboMinSize->setObjectName(QStringLiteral("ComboMinSize"));
    ComboMinSize->setAccessibleName(QStringLiteral("Minimum size"));
    ComboMinSize->setToolTip(QStringLiteral("Show only files of at least this size"));
    for (const char* Text : {"Any size", "10 KB or more", "100 KB or more", "1 MB or more", "10 MB or more"})
        ComboMinSize->addItem(QString::fromLatin1(Text));
    connect(ComboMinSize, &QComboBox::currentIndexChanged, this, [this] { Rebuild(); });
    Layout->addWidget(ComboMinSize);

    ButtonDates = new QPushButton(this);
    ButtonDates->setObjectName(QStringLiteral("ButtonDates"));
    ButtonDates->setAccessibleName(QStringLiteral("Date range"));
    ButtonDates->setToolTip(QStringLiteral("Show only files dated in this range (files without a date are left out)"));
    auto* DateMenu = new QMenu(ButtonDates);
    DateMenu->setObjectName(QStringLiteral("MenuDates"));
    DateMenu->setAccessibleName(QStringLiteral("Date range"));
    auto* Range = new QWidget(DateMenu);
    Range->setObjectName(QStringLiteral("PanelDates"));
    auto* Grid = new QGridLayout(Range);
    Grid->setContentsMargins(Scaled(this, 8), Scaled(this, 6), Scaled(this, 8), Scaled(this, 6));
    // The edit stays disabled until its box is checked. Its range matches FatDate's, so a checked
    // date never packs to 0.
    auto DateRow = [&](int Row, const char* Name, const char* Caption, QCheckBox*& Check, QDateEdit*& Edit,
                       const char* EditName, const QDate& Initial) {
        Check = new QCheckBox(QString::fromLatin1(Caption), Range);
        Check->setObjectName(QLatin1String(Name));
        Check->setAccessibleName(QString::fromLatin1(Caption));
        Edit = new QDateEdit(Initial, Range);
        Edit->setObjectName(QLatin1String(EditName));
        Edit->setAccessibleName(QString::fromLatin1(Caption) + QStringLiteral(" date"));
        Edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        Edit->setDateRange(QDate(1980, 1, 1), QDate(2107, 12, 31));
        Edit->setCalendarPopup(true);
        Edit->setEnabled(false);
        Grid->addWidget(Check, Row, 0);
        Grid->addWidget(Edit, Row, 1);
        connect(Check, &QCheckBox::toggled, Edit, &QWidget::setEnabled);
        connect(Check, &QCheckBox::toggled, this, [this] { Rebuild(); });
        connect(Edit, &QDateEdit::dateChanged, this, [this] { Rebuild(); });
    };
    // From starts at 1 January of this year and To at today, both unchecked.
    const QDate Today = QDate::currentDate();
    DateRow(0, "CheckSince", "From", CheckSince, EditSince, "EditSince", QDate(Today.year(), 1, 1));
    DateRow(1, "CheckUntil", "To", CheckUntil, EditUntil, "EditUntil", Today);
    // A QWidgetAction puts the whole From/To panel inside the menu instead of plain entries.
    auto* Holder = new QWidgetAction(DateMenu);
    Holder->setDefaultWidget(Range);
    DateMenu->addAction(Holder);
    ButtonDates->setMenu(DateMenu);
    Layout->addWidget(ButtonDates);

    CheckGoodOnly = new QCheckBox(QStringLiteral("Good only"), this);
    CheckGoodOnly->setObjectName(QStringLiteral("CheckGoodOnly"));
    CheckGoodOnly->setAccessibleName(QStringLiteral("Good only"));
    CheckGoodOnly->setToolTip(QStringLiteral("Show only files known to be whole"));
    connect(CheckGoodOnly, &QCheckBox::toggled, this, [this] { Rebuild(); });
    Layout->addWidget(CheckGoodOnly);

    ButtonClear = new QToolButton(this);
    ButtonClear->setObjectName(QStringLiteral("ButtonClearFilter"));
    ButtonClear->setAccessibleName(QStringLiteral("Show all files"));
    ButtonClear->setText(QStringLiteral("All files"));
    ButtonClear->setToolTip(QStringLiteral("Show every file again"));
    connect(ButtonClear, &QToolButton::clicked, this, [this] { Clear(); });
    Layout->addWidget(ButtonClear);
    Layout->addStretch(1);

    // The first build sets Current and the captions without emitting Changed.
    Setting = true;
    Rebuild();
    Setting = false;
}

void FilterBar::Rebuild() {
    FileFilter F;
    // No checked group leaves Groups at 0, shown as "No type".
    F.Groups = 0;
    for (int I = 0; I < FileFilter::GroupCount; ++I)
        if (TypeActions[I]->isChecked())
            F.Groups |= FileFilter::GroupAt(I);
    const int Size = ComboMinSize->currentIndex();
    // The combo index picks the byte count; for example, index 3 gives 1u << 20 = 1,048,576. Index
    // 0, or any index outside the table, means no minimum.
    F.MinSize = Size > 0 && Size < int(std::size(MinSizes)) ? MinSizes[Size] : 0;
    F.Since = CheckSince->isChecked() ? FatDate(EditSince->date()) : 0;
    F.Until = CheckUntil->isChecked() ? FatDate(EditUntil->date()) : 0;
    F.GoodOnly = CheckGoodOnly->isChecked();
    Current = F;

    // The captions say what is chosen.
    QStringList Types;
    for (int I = 0; I < FileFilter::GroupCount; ++I)
        if (TypeActions[I]->isChecked())
            Types << TypeActions[I]->text();
    // With every group checked the caption reads "All types"; one or two groups are named, and
    // three or more are counted, as in "3 types".
    ButtonTypes->setText(Types.size() == FileFilter::GroupCount ? QStringLiteral("All types")
                         : Types.isEmpty()                      ? QStringLiteral("No type")
                         : Types.size() <= 2                    ? Types.join(QStringLiteral(", "))
                                                                : QStringLiteral("%1 types").arg(Types.size()));
    const QString Format = QStringLiteral("yyyy-MM-dd");
    if (F.Since && F.Until)
        ButtonDates->setText(EditSince->date().toString(Format) + QStringLiteral(" to ") + EditUntil->date().toString(Format));
    else if (F.Since)
        ButtonDates->setText(QStringLiteral("From ") + EditSince->date().toString(Format));
    else if (F.Until)
        ButtonDates->setText(QStringLiteral("Up to ") + EditUntil->date().toString(Format));
    else
        ButtonDates->setText(QStringLiteral("Any date"));
    // The clear button is enabled only while the filter reports itself Active.
    ButtonClear->setEnabled(F.Active());
    if (!Setting)
        emit Changed();
}

void FilterBar::SetFilter(const FileFilter& Value) {
    // Each setChecked or setCurrentIndex below fires Rebuild; with Setting on, those calls update
    // Current without emitting Changed.
    Setting = true;
    for (int I = 0; I < FileFilter::GroupCount; ++I)
        TypeActions[I]->setChecked((Value.Groups & FileFilter::GroupAt(I)) != 0);
    // Picks the largest offered minimum that does not exceed Value.MinSize. For example, 500,000
    // bytes selects index 2 (102,400), since 1,048,576 is above it.
    int Size = 0;
    for (int I = 0; I < int(std::size(MinSizes)); ++I)
        if (MinSizes[I] <= Value.MinSize)
            Size = I;
    ComboMinSize->setCurrentIndex(Size);
    // An unchecked bound leaves its edit's previous date in place.
    CheckSince->setChecked(Value.Since != 0);
    if (Value.Since)
        EditSince->setDate(QtDate(Value.Since));
    CheckUntil->setChecked(Value.Until != 0);
    if (Value.Until)
        EditUntil->setDate(QtDate(Value.Until));
    CheckGoodOnly->setChecked(Value.GoodOnly);
    // One final Rebuild, with Setting off, emits Changed once.
    Setting = false;
    Rebuild();
}

// Resets the controls from a default-constructed filter.
void FilterBar::Clear() { SetFilter(FileFilter()); }

} // namespace stickmend
