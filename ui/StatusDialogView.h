#pragma once

namespace stickmend {

class TStatusDialog;

// What shows a TStatusDialog: the Qt progress window, the CLI's one-line progress bar, a
// recording fake in the tests. Each call hands over the dialog, whose state the view reads.
class StatusDialogView {
public:
    virtual ~StatusDialogView() = default;
    // The caption or one of Label1 to Label4 changed.
    virtual void TextsChanged(const TStatusDialog&) {}
    // The bar's position or visibility, or the time line (Label5), changed.
    virtual void ProgressChanged(const TStatusDialog&) {}
    // The window was shown or hidden.
    virtual void VisibilityChanged(const TStatusDialog&) {}
};

} // namespace stickmend
