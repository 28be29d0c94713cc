// The lost-data scan of an exFAT volume in the browser: the scan (ExFATLostScan) run over the
// range the user chooses, and what it found as nodes under "Lost files".
#include "exfat/ExFATLostScan.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "sector/ByteSource.h"
#include "sector/Log.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "settings/TOptions.h"
#include "ui/ClusterDialog.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace stickmend {

namespace {

// The bytes the lost runs place on the volume. This may be less than DataLength when BuildFolders
// clipped a run at the source's end.
uint64_t RunBytes(const TExFATFile& File) {
    uint64_t Sum = 0;
    for (const auto& R : File.LostData)
        Sum += R.Length;
    return Sum;
}

std::unique_ptr<TExFATFile> LostFile(TExFATdrive& Drive, TExFATDirectory& Parent, const ExFATLostEntry& E) {
    auto F = std::make_unique<TExFATFile>();
    F->Name = E.Set.Name;
    F->Set = E.Set;
    F->LostData = E.Data;
    // The shown size is capped at 32 bits, so a 5 GiB file shows 0xFFFFFFFF; the full length stays
    // in Set.DataLength.
    F->Size = E.Set.DataLength > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(E.Set.DataLength);
    F->Drive = &Drive;
    F->Parent = &Parent;
    // Lost, and deleted too when its set was: a deleted entry is good when its bytes are all
    // placed on the volume.
    F->Kind = E.Set.InUse ? 2 : 3;
    // An empty file counts as placed. Otherwise the runs must cover DataLength: a 10000-byte file
    // whose run was clipped to 8192 is not placed.
    const bool Placed = E.Set.DataLength == 0 || RunBytes(*F) >= E.Set.DataLength;
    // The order sets which reason shows: an unsound set first, then unplaced data. A sound, placed
    // set is 0 when in use and 1 when deleted.
    if (!E.Set.Sound()) {
        F->Status = 2;
        F->StatusReason = E.Set.Problem;
    } else if (!Placed) {
        F->Status = 2;
        F->StatusReason = "its clusters lie outside the volume under the heap it was written with";
    } else {
        F->Status = E.Set.InUse ? 0 : 1;
    }
    return F;
}

// Fills Dir with the entries of the found folder Index, and the folders they name below it.
// Each found folder is filled once (the scan's folders form a tree; a second reference gets
// an empty folder).
void Fill(TExFATdrive& Drive, TExFATDirectory& Dir, const ExFATLostData& Data, size_t Index, std::vector<bool>& Used) {
    // The child list is made before the checks, so a folder skipped as out of range or already
    // filled still shows as empty rather than having no list.
    Dir.Children = std::make_unique<NodeList>();
    if (Index >= Data.Folders.size() || Used[Index])
        return;
    // Marked before the entries are walked, so a folder that names itself again further down is
    // not filled a second time.
    Used[Index] = true;
    for (const ExFATLostEntry& E : Data.Folders[Index].Entries) {
        if (E.Set.IsDirectory()) {
            auto Sub = std::make_unique<TExFATDirectory>();
            Sub->Name = E.Set.Name;
            Sub->Set = E.Set;
            Sub->Drive = &Drive;
            Sub->Parent = &Dir;
            Sub->Kind = E.Set.InUse ? 2 : 3;
            Sub->Status = E.Set.Sound() ? 0 : 2;
            Sub->StatusReason = E.Set.Problem;
            // A negative Folder means the scan linked no found folder to this entry, so the
            // subfolder is shown empty.
            if (E.Folder >= 0)
                Fill(Drive, *Sub, Data, size_t(E.Folder), Used);
            else
                Sub->Children = std::make_unique<NodeList>();
            Dir.Children->push_back(std::move(Sub));
        } else {
            Dir.Children->push_back(LostFile(Drive, Dir, E));
        }
    }
}

} // namespace

ExFATReadPlan TExFATdrive::LostPlan(const TExFATFile& File) const {
    ExFATReadPlan P;
    // Only bytes both named by the set and placed by the runs can be read; ValidBytes is capped by
    // that count.
    P.Bytes = std::min<uint64_t>(File.Set.DataLength, RunBytes(File));
    P.ValidBytes = std::min<uint64_t>(File.Set.ValidDataLength, P.Bytes);
    P.ClustersPlanned = P.ClustersNeeded = 1; // stands for the runs
    // A file with data but no runs has nothing to read, so no clusters are counted as planned.
    if (File.Set.DataLength > 0 && File.LostData.empty())
        P.ClustersPlanned = 0;
    if (P.Bytes < File.Set.DataLength)
        P.Note = "only " + std::to_string(P.Bytes) + " of its " + std::to_string(File.Set.DataLength) +
                 " bytes lie on the volume";
    return P;
}

bool TExFATdrive::ReadLost(const TExFATFile& File, uint64_t Position, void* Buffer, size_t Length) {
    return ReadLost(File.Set, File.LostData, Position, Buffer, Length);
}

// Zero-fills the whole buffer first, so bytes past the valid length, past the last run, or from a
// failed read come back as zero. The runs, laid end to end, give the file's byte positions, and
// RunStart is the file position where the current run begins.
bool TExFATdrive::ReadLost(const ExFATEntrySet& Set, const std::vector<ExFATByteRun>& Runs, uint64_t Position,
                           void* Buffer, size_t Length) {
    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    std::memset(Out, 0, Length);
    const uint64_t Valid = std::min<uint64_t>(Set.ValidDataLength, Set.DataLength);
    // Reading stops at the valid data: with 1000 valid bytes, Position 900 and Length 512, End is
    // 1000, so 100 bytes are read and the rest stay zero.
    const uint64_t End = std::min<uint64_t>(Position + Length, Valid);
    bool Ok = true;
    uint64_t RunStart = 0;
    for (const auto& R : Runs) {
        if (Position >= End)
            break;
        // Example: with two runs of 4096 bytes and Position 5000, the first run is passed over.
        // The second yields Take = min(8192, End) - 5000, read from R.Offset + 904.
        if (Position < RunStart + R.Length) {
            const uint64_t Take = std::min<uint64_t>(RunStart + R.Length, End) - Position;
            // A failed piece is zeroed again and the result becomes false, but the later runs are
            // still read.
            if (!Source->ReadAt(R.Offset + (Position - RunStart), Out, size_t(Take))) {
                std::memset(Out, 0, size_t(Take));
                Ok = false;
            }
            Out += Take;
            Position += Take;
        }
        RunStart += R.Length;
    }
    return Ok;
}

void TExFATdrive::ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) {
    if (!Volume || !Source)
        return;
    const uint32_t Clusters = Volume->UsableClusters;
    // The dialog's fields are signed 32-bit, so counts are clamped. The offered range is the
    // heap's clusters 2 through usable + 1, and the cluster size is capped at 0xFFFF.
    Range.ClusterCount = int32_t(std::min<uint32_t>(Clusters, INT32_MAX - 1));
    Range.StartCluster = 2;
    Range.EndCluster = int32_t(std::min<uint64_t>(uint64_t(Clusters) + 1, INT32_MAX));
    Range.BytesPerCluster = uint16_t(std::min<uint64_t>(Volume->ClusterBytes(), 0xFFFF));
    if (!Range.Execute())
        return;
    ExFATScanOptions Options;
    Options.First = uint32_t(std::max<int32_t>(Range.StartCluster, 2));
    // An end below 2 becomes 1, which is below any first cluster, so the scan finds nothing
    // instead of reading 0 as "to the last cluster".
    Options.Last = Range.EndCluster < 2 ? 1 : uint32_t(Range.EndCluster);
    Options.FindFiles = ActiveOptions().FindLostFiles;
    Options.DefaultSize = ActiveOptions().LostDefaultSize;
    Options.FindSizes = FindFileEnds;
    Options.SkipBadClusters = SkipBadClusters;
    // The progress total counts the clusters of the range clipped to usable + 1, e.g. 2..1001
    // gives 1000 steps, and is at least 1.
    const uint64_t Last = Options.Last > uint64_t(Clusters) + 1 ? uint64_t(Clusters) + 1 : Options.Last;
    Progress.MaxProgress = Last >= Options.First ? uint32_t(Last - Options.First + 1) : 1;
    Progress.StepSize = 1;
    Progress.RefreshInterval = 500;
    Progress.Setup("Scanning for lost data - please wait...", "", "", "", "", true, true);
    Progress.Show();
    // Called once per cluster; the texts and message pump run only when a refresh is due, and
    // returning false (cancelled) stops the scan.
    Options.Progress = [&Progress](uint32_t Cluster) {
        Progress.StepProgress();
        if (Progress.RefreshDue()) {
            Progress.UpdateTexts("", "Scanning cluster " + std::to_string(Cluster), "", "", "");
            PumpMessages();
        }
        return !Progress.Cancelled;
    };
    ExFATLostData Data;
    try {
        // If the scan throws, Data stays default-constructed, and the Lost files node below is
        // rebuilt from it as empty.
        Data = ExFATLostScan::Run(*Volume, *Source, Options);
    } catch (const std::exception& E) {
        Log(std::string("exFAT scan ended by an error: ") + E.what(), 1);
    }
    Progress.Hide();

    auto* Lost = static_cast<TExFATDirectory*>(LostFiles.get());
    // Each scan replaces whatever the previous one put under Lost files.
    Lost->Clear();
    Lost->Children = std::make_unique<NodeList>();
    Lost->Expanded = 0;
    // Shared by every top-level Fill, so each found folder appears once in the whole tree.
    std::vector<bool> Used(Data.Folders.size(), false);
    for (size_t I = 0; I < Data.Folders.size(); ++I) {
        const ExFATLostFolder& F = Data.Folders[I];
        // Only top-level folders start a subtree here; the rest are reached through Fill from the
        // entries that name them.
        if (!F.TopLevel)
            continue;
        auto Dir = std::make_unique<TExFATDirectory>();
        Dir->Name = F.Name;
        Dir->Drive = this;
        Dir->Parent = Lost;
        Dir->Kind = 2;
        Fill(*this, *Dir, Data, I, Used);
        Lost->Children->push_back(std::move(Dir));
    }
    // A signature-found file is one run of Size bytes from its offset. Its data and valid lengths
    // are both Size, so ReadLost returns all of it.
    for (const ExFATFoundFile& Found : Data.Files) {
        auto F = std::make_unique<TExFATFile>();
        F->Name = Found.Name();
        F->Set.Name = F->Name;
        F->Set.DataLength = F->Set.ValidDataLength = Found.Size;
        F->Set.FirstCluster = Found.Cluster;
        F->LostData = {{Found.Offset, Found.Size}};
        F->Size = Found.Size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(Found.Size);
        F->Drive = this;
        F->Parent = Lost;
        F->Kind = 2;
        Lost->Children->push_back(std::move(F));
    }
    // The lost folders were placed under a different heap than the boot sector's, so their cluster
    // numbers follow that earlier heap.
    if (Data.HeapMoved)
        Log("exFAT scan: the lost folders were written with an earlier heap", 1);
}

} // namespace stickmend
