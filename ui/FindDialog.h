#pragma once
#include <string>

namespace stickmend {

class TNode;

// The find dialog as the volume's search uses it.
class FindDialog {
public:
    virtual ~FindDialog() = default;

    // Shows the dialog and waits until the user starts a search (true) or cancels (false).
    // After true the dialog stays on screen during the search.
    virtual bool Execute() = 0;
    // The pattern of the current search, as prepared when the search was started.
    virtual std::string Pattern() const = 0;
    // Lists a hit by its display name.
    virtual void AddFound(const std::string& Name) = 0;
    // The text of the label that shows the path being searched.
    virtual void SetLabelScanning(const std::string& Text) = 0;
    // Set by the dialog's Cancel button.
    virtual bool CancelRequested() const = 0;
    virtual void Hide() = 0;
    // Called with each hit's own node (not the copy kept under "Searched files") right after
    // AddFound, for front ends that report where the hits lie. Does nothing by default.
    virtual void FoundNode(const TNode& Node) { (void)Node; }
};

} // namespace stickmend
