#pragma once
#include <QFontDialog>

namespace stickmend {

// The font dialog of the settings: sizes from 8 to 14 points only, and no effects part (no
// underline or strike-out choice). OK with a size outside the range says so and keeps the
// dialog open.
class TFontSelectDialog : public QFontDialog {
    Q_OBJECT
public:
    static constexpr int MinSize = 8;
    static constexpr int MaxSize = 14;
    static constexpr const char* SizeMessage = "Size must be between 8 and 14 points.";

    TFontSelectDialog(const QFont& Initial, QWidget* Parent = nullptr);

    void done(int Result) override;
};

} // namespace stickmend
