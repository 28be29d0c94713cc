#pragma once
#include "fat/TNode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace stickmend {

class TCustomDrive;

// A directory node of the browsed tree; owns its children.
class TCustomDirectory : public TNode {
public:
    ~TCustomDirectory() override;
    bool IsDirectory() const override { return true; }

    std::string Name;
    TCustomDrive* Drive = nullptr; // not owned
    uint8_t Expanded = 0;          // child folders were added to the tree view
    uint8_t Kind = 0;              // 0 live, 1 deleted (bit 0), 2 lost folder
    uint8_t Status = 0;
    std::unique_ptr<NodeList> Children; // none until read
    TCustomDirectory* Parent = nullptr; // not owned; none for the four categories

    // Copies the fields, sharing nothing: Target's Children stay as they were.
    virtual void AssignTo(TCustomDirectory& Target) const;
    // Frees every child; the list itself stays.
    virtual void Clear();
    virtual std::string GetPath(const TCustomDirectory* Ancestor) const = 0;
    virtual bool Rename(const std::string& NewName) = 0;
    virtual bool HasSubdirectories() const;
};

} // namespace stickmend
