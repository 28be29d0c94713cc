// The exFAT volume in the browser: mounting through the device, the categories and the tree,
// the search, and how each entry's clusters are judged.
#include "exfat/TExFATdrive.h"

#include <algorithm>

#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "fat/DisplayName.h"
#include "fat/Wildcard.h"
#include "sector/DeviceWindowSource.h"
#include "sector/Log.h"
#include "sector/SystemHelpers.h"
#include "sector/TDevice.h"
#include "sector/TickClock.h"
#include "ui/FindDialog.h"
#include "ui/ListView.h"
#include "ui/MessageBox.h"
#include "ui/TreeView.h"

namespace stickmend {

TExFATdrive::TExFATdrive() = default;
TExFATdrive::~TExFATdrive() = default;

// Not-mounted callers get a reference to a static empty list, so the returned reference stays
// valid either way.
const std::vector<std::string>& TExFATdrive::Warnings() const {
    static const std::vector<std::string> None;
    return Volume ? Volume->Warnings : None;
}

bool TExFATdrive::ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) {
    if (!Device || Sector < 0)
        return false;
    // Sector counts from the volume's start; the sum is taken in 64 bits so it cannot wrap, and a
    // result past INT32_MAX fails because the device takes a 32-bit sector number.
    const int64_t At = int64_t(SectorOffset) + Sector;
    if (At > INT32_MAX)
        return false;
    return Device->ReadSectors(int32_t(At), Count, Buffer, Prompt);
}

VolumeType TExFATdrive::Type() const { return Volume ? VolumeType::ExFAT : VolumeType::None; }

uint8_t TExFATdrive::NumberOfFATs() const { return Volume ? 1 : 0; }

std::vector<ReadingChoice> TExFATdrive::DriveChoices() const {
    // The values 0, 1 and FreeClustersChoice map through ChoiceOfFATCopy to consecutive, FAT and
    // free-only reading; AutomaticChoice maps to automatic.
    return {{AutomaticChoice, "auto"}, {0, "no"}, {1, "1"}, {FreeClustersChoice, "free"}};
}

// Any value other than the four listed falls to Automatic, so FATCopyOfChoice(ChoiceOfFATCopy(V))
// gives back V only for those four.
ExFATReadPlan::Choice TExFATdrive::ChoiceOfFATCopy(uint8_t Value) {
    using C = ExFATReadPlan::Choice;
    switch (Value) {
    case 0:
        return C::Consecutive;
    case 1:
        return C::FAT;
    case FreeClustersChoice:
        return C::FreeOnly;
    default:
        return C::Automatic;
    }
}

uint8_t TExFATdrive::FATCopyOfChoice(ExFATReadPlan::Choice Choice) {
    using C = ExFATReadPlan::Choice;
    switch (Choice) {
    case C::Consecutive:
        return 0;
    case C::FAT:
        return 1;
    case C::FreeOnly:
        return FreeClustersChoice;
    default:
        return AutomaticChoice;
    }
}

bool TExFATdrive::BootSectorBlank() const { return BootBlank; }

bool TExFATdrive::Mount(bool Quiet) {
    // Earlier state goes first, so a failed mount leaves Volume null and Type() reports None; the
    // categories are rebuilt even when there is no device.
    MountError.clear();
    Volume.reset();
    Claims.Clear();
    CreateCategories();
    if (!Device) {
        MountError = "no device";
        return false;
    }
    const uint32_t SectorBytes = Device->BytesPerSector ? Device->BytesPerSector : 512;
    {
        std::vector<uint8_t> First(SectorBytes, 0);
        // BootBlank is true only when the read succeeds and every byte is zero; a failed read
        // leaves it false.
        BootBlank = Device->ReadSectors(SectorOffset, 1, First.data(), false) &&
                    std::all_of(First.begin(), First.end(), [](uint8_t B) { return B == 0; });
    }
    // The length is taken from SourceBytes, else SourceSectors, else SectorCount, else the
    // device's sectors past SectorOffset: 1000 total sectors at offset 100 with 512-byte sectors
    // gives 900 × 512 = 460800 bytes.
    uint64_t Length = SourceBytes != 0 ? SourceBytes : SourceSectors * SectorBytes;
    if (Length == 0)
        Length = SectorCount != 0 ? uint64_t(SectorCount) * SectorBytes
                                  : (uint64_t(Device->TotalSectors) - uint64_t(uint32_t(SectorOffset))) * SectorBytes;
    // The window makes byte 0 of the source the volume's first byte, as ExFATVolume needs.
    Source = std::make_unique<DeviceWindowSource>(*Device, uint32_t(SectorOffset), Length);
    auto V = std::make_unique<ExFATVolume>(*Source);
    if (!V->Mount()) {
        MountError = V->Error;
        Log("exFAT mount: " + MountError, 1);
        if (!Quiet)
            ShowMessage("Error", "Cannot open the volume: " + MountError + ".", MessageIcon::Error);
        return false;
    }
    for (const std::string& W : V->Warnings)
        Log("exFAT mount: " + W, 1);
    VolumeLabel = V->Label;
    // Volume is set only after a successful mount, and the reading choice goes back to automatic.
    Volume = std::move(V);
    FATCopy = AutomaticChoice;
    return true;
}

void TExFATdrive::CreateCategories() {
    auto Make = [this](const char* Name, bool Root) {
        auto D = std::make_unique<TExFATDirectory>();
        D->Name = Name;
        D->Drive = this;
        D->IsRoot = Root;
        // Root nodes are left without Children so they are read on demand; the other categories
        // get an empty list, since ReadDirectory reads nothing for a parentless non-root node.
        if (!Root)
            D->Children = std::make_unique<NodeList>();
        return D;
    };
    AllFiles = Make("All Files", true);
    DeletedFiles = Make("Deleted Files", true);
    LostFiles = Make("Lost Files", false);
    SearchedFiles = Make("Searched Files", false);
}

ExFATReadPlan TExFATdrive::PlanOf(const ExFATEntrySet& Set, ExFATReadPlan::Choice Choice) {
    if (!Volume)
        return {};
    // Live sets and explicitly chosen readings are planned without claims; only a deleted set read
    // automatically is kept clear of other deleted sets' clusters.
    if (Set.InUse || Choice != ExFATReadPlan::Choice::Automatic)
        return Volume->Plan(Set, Choice);
    // The claims are built once, on first need, and Mount clears them for each new volume.
    if (!Claims.Built())
        Claims.Build(*Volume);
    return Volume->Plan(Set, Choice, &Claims);
}

// Status 0 is a sound live entry, 1 a deleted entry whose clusters all look free and unclaimed,
// and 2 a problem, with the reason set.
void TExFATdrive::Judge(const ExFATEntrySet& Set, bool Deleted, uint8_t& Status, std::string& Reason) {
    Reason.clear();
    if (!Set.Sound()) {
        Status = 2;
        Reason = Set.Problem;
        return;
    }
    const ExFATReadPlan Plan = PlanOf(Set, ExFATReadPlan::Choice::Automatic);
    if (!Plan.Complete()) {
        Status = 2;
        Reason = Plan.Note.empty() ? "its clusters do not cover its size" : Plan.Note;
        return;
    }
    // Overlap and free-cluster checks matter only for deleted entries, so a live entry that passes
    // the first two checks is done here.
    if (!Deleted) {
        Status = 0;
        return;
    }
    if (Plan.Overlaps) {
        Status = 2;
        Reason = Plan.Note;
        return;
    }
    Status = Plan.AllFree ? 1 : 2;
    if (!Plan.AllFree)
        Reason = "some of its clusters are in use again";
}

std::vector<std::pair<ExFATReadPlan::Choice, std::string>> TExFATdrive::ChoiceList() {
    using C = ExFATReadPlan::Choice;
    return {{C::Automatic, "automatic"},
            {C::FAT, "FAT"},
            {C::Consecutive, "no FAT (consecutive)"},
            {C::FreeOnly, "free clusters only"}};
}

bool TExFATdrive::FindFiles(FindDialog& Dialog) {
    // False only when the dialog is closed without searching; earlier hits are cleared only after
    // that.
    if (!Dialog.Execute())
        return false;
    auto* Searched = static_cast<TExFATDirectory*>(SearchedFiles.get());
    Searched->Clear();
    if (!Searched->Children)
        Searched->Children = std::make_unique<NodeList>();
    Searched->Expanded = 0;
    constexpr int ScanningPathLimit = 40;
    // UserData 1: the walk of "Deleted files", where only deleted folders are hits.
    auto Callback = [&](TNode& Node, intptr_t UserData) {
        if (Dialog.CancelRequested())
            return false;
        const std::string Pattern = Dialog.Pattern();
        if (auto* File = dynamic_cast<TExFATFile*>(&Node)) {
            Dialog.SetLabelScanning(ShortenPath(File->GetPath(nullptr), ScanningPathLimit));
            if (MatchesWildcard(File->Name, Pattern)) {
                Dialog.AddFound(File->Name);
                Dialog.FoundNode(*File);
                auto Copy = std::make_unique<TExFATFile>();
                File->AssignTo(*Copy);
                Copy->Parent = Searched;
                Searched->Children->push_back(std::move(Copy));
                PumpMessages();
            }
        } else if (auto* Dir = dynamic_cast<TExFATDirectory*>(&Node)) {
            Dialog.SetLabelScanning(ShortenPath(Dir->GetPath(nullptr), ScanningPathLimit));
            // UserData 1 marks the deleted walk, which also passes through live folders
            // (WithDeleted shows every folder); there only deleted folders count as hits.
            if ((UserData == 0 || Dir->InDeleted()) && MatchesWildcard(Dir->Name, Pattern)) {
                Dialog.AddFound(Dir->Name);
                Dialog.FoundNode(*Dir);
                auto Copy = std::make_unique<TExFATDirectory>();
                Dir->AssignTo(*Copy);
                Copy->Parent = Searched;
                // The folder's copy drops its children so it is read again from its set when
                // opened.
                Copy->Children.reset();
                Copy->Expanded = 0;
                Searched->Children->push_back(std::move(Copy));
            }
            PumpMessages();
        }
        // Returning false stops the current walk once cancel is requested.
        return !Dialog.CancelRequested();
    };
    // Every walk runs, also after the one before it was stopped.
    static_cast<TExFATDirectory*>(DeletedFiles.get())->ForEachEntry(Callback, true, 1, true, true);
    // The walks run in order deleted, lost, all; each still starts after a cancel but stops at its
    // first callback.
    static_cast<TExFATDirectory*>(LostFiles.get())->ForEachEntry(Callback, false, 0, true, false);
    static_cast<TExFATDirectory*>(AllFiles.get())->ForEachEntry(Callback, false, 0, true, false);
    Dialog.Hide();
    return true;
}

} // namespace stickmend
