#pragma once
#include <memory>
#include <vector>

namespace stickmend {

// The root of the tree's node classes: a directory's Children own their nodes through it.
class TNode {
public:
    virtual ~TNode() = default;
    virtual bool IsDirectory() const = 0;
};

using NodeList = std::vector<std::unique_ptr<TNode>>;

} // namespace stickmend
