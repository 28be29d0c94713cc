#pragma once
#include "ui/ClusterDialog.h"

#include <optional>

namespace stickmend::cli {

// The cluster range dialog answered from the command line: a bound not given keeps the
// preset the scan put in (2 and ClusterCount + 1), so the default is the whole volume.
class OptionRange : public ClusterDialog {
public:
    std::optional<int32_t> First, Last;
    bool Execute() override {
        if (First)
            StartCluster = *First;
        if (Last)
            EndCluster = *Last;
        return true;
    }
};

} // namespace stickmend::cli
