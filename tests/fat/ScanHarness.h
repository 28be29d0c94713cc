#pragma once
// Shared pieces of the lost-data scan tests: a scripted cluster dialog, a run of the scan with
// a fast clock (every RefreshDue is true, so every refresh point pumps), and what the
// LostFiles category holds afterwards.
#include "ui/ClusterDialog.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stickmend::test {

// Answers Execute from a script: Answer, and the numbers "typed" into the boxes.
class FakeClusterDialog : public ClusterDialog {
public:
    bool Answer = true;
    std::optional<int32_t> First, Last;
    int Calls = 0;
    // What the scan handed over.
    int32_t GivenCount = 0, GivenStart = 0, GivenEnd = 0;
    uint32_t GivenBytes = 0;

    bool Execute() override {
        ++Calls;
        GivenCount = ClusterCount;
        GivenStart = StartCluster;
        GivenEnd = EndCluster;
        GivenBytes = BytesPerCluster;
        if (!Answer)
            return false;
        if (First)
            StartCluster = *First;
        if (Last)
            EndCluster = *Last;
        return true;
    }
};

// One scan of a mounted volume. Pump is called at every PumpMessages; it sees the dialog.
class ScanRun {
public:
    explicit ScanRun(bool FastClock = true) {
        if (FastClock)
            Progress.SetClock([this] { return Tick += 501; });
        SetMessagePump([this] {
            ++Pumps;
            if (Pump)
                Pump(Progress);
        });
    }
    ~ScanRun() { SetMessagePump(nullptr); }
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    void Run(TFATdrive& Drive) { Drive.ScanLostData(Progress, Range); }

    TStatusDialog Progress;
    FakeClusterDialog Range;
    std::function<void(TStatusDialog&)> Pump;
    unsigned Pumps = 0;
    uint32_t Tick = 1;
};

// The names of LostFiles' children in order.
inline std::vector<std::string> LostNames(const TFATdrive& Drive) {
    std::vector<std::string> Names;
    if (!Drive.LostFiles || !Drive.LostFiles->Children)
        return Names;
    for (const auto& Node : *Drive.LostFiles->Children) {
        if (auto* D = dynamic_cast<const TCustomDirectory*>(Node.get()))
            Names.push_back(D->Name);
        else if (auto* F = dynamic_cast<const TCustomFile*>(Node.get()))
            Names.push_back(F->Name);
    }
    return Names;
}

inline size_t LostCount(const TFATdrive& Drive) {
    return Drive.LostFiles && Drive.LostFiles->Children ? Drive.LostFiles->Children->size() : 0;
}

} // namespace stickmend::test
