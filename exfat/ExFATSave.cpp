// What an exFAT volume brings to the save, the viewer and the preview (volume/VolumeSave.cpp):
// its files read by their read plans (or, found by the lost-data scan, by their runs), its
// reading choices, and the exact modification times of its entry sets.
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "volume/FileReader.h"

#include <algorithm>
#include <memory>

namespace stickmend {

namespace {

// An exFAT file read by its plan: the runs of its clusters, or the runs the lost-data scan
// found it in. What it reads is copied from the node when it is made: the reading needs the
// volume, not the node (the preview reads in steps while the list may let go of it).
class ExFATFileReader : public FileReader {
public:
    ExFATFileReader(TExFATdrive& Drive, const TExFATFile& File, ExFATReadPlan::Choice Choice)
        : Drive(Drive), Lost(File.IsLost()), Set(File.Set), LostData(Lost ? File.LostData : std::vector<ExFATByteRun>{}),
          Plan(Lost ? Drive.LostPlan(File) : Drive.PlanOf(File.Set, Choice)) {}

    uint64_t Size() const override { return Plan.Bytes; }
    std::string Note() const override { return Plan.Note; }
    bool NoClusters() const override { return Set.DataLength > 0 && Plan.ClustersPlanned == 0; }
    bool Read(void* Buffer, uint32_t Count, uint32_t& Got) override {
        Got = static_cast<uint32_t>(std::min<uint64_t>(Count, Plan.Bytes - std::min(At, Plan.Bytes)));
        if (Got == 0)
            return true;
        const bool Ok = Lost ? Drive.ReadLost(Set, LostData, At, Buffer, Got)
                             : Drive.Volume && Drive.Volume->Read(Plan, At, Buffer, Got);
        At += Got;
        return Ok;
    }
    bool Seek(uint64_t Position) override {
        if (Position > Plan.Bytes)
            return false;
        At = Position;
        return true;
    }
    uint64_t Position() const override { return At; }

private:
    TExFATdrive& Drive;
    const bool Lost;
    const ExFATEntrySet Set;
    const std::vector<ExFATByteRun> LostData;
    ExFATReadPlan Plan;
    uint64_t At = 0;
};

} // namespace

std::unique_ptr<FileReader> TExFATdrive::OpenReader(const TCustomFile& File, uint8_t Choice) {
    auto* F = dynamic_cast<const TExFATFile*>(&File);
    if (!F || (!Volume && !F->IsLost()))
        return nullptr;
    const auto C = Choice <= uint8_t(ExFATReadPlan::Choice::FreeOnly) ? ExFATReadPlan::Choice(Choice)
                                                                       : ExFATReadPlan::Choice::Automatic;
    return std::make_unique<ExFATFileReader>(*this, *F, C);
}

uint64_t TExFATdrive::BytesToSave(const TCustomFile& File) {
    auto* F = dynamic_cast<const TExFATFile*>(&File);
    if (!F)
        return 0;
    if (F->IsLost())
        return F->LostData.empty() ? 0 : LostPlan(*F).Bytes;
    return Volume && Volume->IsUsableCluster(F->Set.FirstCluster) ? F->Set.DataLength : 0;
}

std::vector<std::string> TExFATdrive::ReadingChoices() const {
    std::vector<std::string> Out;
    for (const auto& C : ChoiceList())
        Out.push_back(C.second);
    return Out;
}

uint8_t TExFATdrive::ChoiceOfIndex(int Index) const {
    const auto Choices = ChoiceList();
    return uint8_t(Index >= 0 && size_t(Index) < Choices.size() ? Choices[size_t(Index)].first
                                                                 : ExFATReadPlan::Choice::Automatic);
}

int TExFATdrive::IndexOfOption(uint8_t Option) const {
    // exFAT volumes keep one FAT in use: 0 takes the clusters as consecutive, 1 the FAT.
    const ExFATReadPlan::Choice Wanted = Option == 0                    ? ExFATReadPlan::Choice::Consecutive
                                         : Option == 1                  ? ExFATReadPlan::Choice::FAT
                                         : Option == FreeClustersOption ? ExFATReadPlan::Choice::FreeOnly
                                                                        : ExFATReadPlan::Choice::Automatic;
    const auto Choices = ChoiceList();
    for (size_t I = 0; I < Choices.size(); ++I)
        if (Choices[I].first == Wanted && Wanted != ExFATReadPlan::Choice::Automatic)
            return int(I);
    return -1;
}

// Every view starts with the automatic choice: live files as their sets say, deleted ones
// along a chain through free clusters when there is one.
int TExFATdrive::PresetChoiceIndex(bool) const {
    // The drive's own reading choice, in every view: the automatic one reads deleted files over
    // the free clusters by itself.
    const auto Choices = ChoiceList();
    for (size_t I = 0; I < Choices.size(); ++I)
        if (Choices[I].first == ReadChoice())
            return int(I);
    return 0;
}

bool TExFATFile::ModifiedTime(timespec& Out) const { return Set.Modified.ToTimespec(Out); }

bool TExFATDirectory::ModifiedTime(timespec& Out) const { return !IsRoot && Set.Modified.ToTimespec(Out); }

bool TExFATDirectory::ContentKey(uint64_t& Key) const {
    // A lost folder holds what the scan found, a tree without loops; the categories other than
    // the root hold copies; a folder without a first cluster holds nothing.
    if ((Kind & 2) != 0 || (!IsRoot && !Parent) || (!IsRoot && Set.FirstCluster == 0))
        return false;
    auto* D = ExDrive();
    Key = IsRoot ? (D && D->Volume ? D->Volume->Boot().RootCluster : 0) : Set.FirstCluster;
    return true;
}

} // namespace stickmend
