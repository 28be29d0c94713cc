// What a FAT volume brings to the save, the viewer and the preview (volume/VolumeSave.cpp):
// its files read along their chains as the read plan decides, its reading choices (no FAT,
// the FAT copies, the free clusters only), and the names and times of its entries.
#include "fat/DisplayName.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "volume/FileReader.h"
#include "volume/SaveTarget.h"

#include <algorithm>
#include <memory>

namespace stickmend {

namespace {

// A FAT file read through a chain cursor: opened as the read plan decides (TFATdrive::OpenFile),
// or from a cluster with a FAT choice (TFATdrive::OpenChain).
class FATFileReader : public FileReader {
public:
    FATFileReader(TFATdrive& Drive, const TFATFile& File, uint8_t Choice)
        : Drive(Drive), Plan(Drive.OpenFile(File, Choice, Cursor)),
          Nothing(File.Size > 0 && !Drive.FirstClusterOfVolume(File.FirstCluster)) {}
    FATFileReader(TFATdrive& Drive, uint32_t FirstCluster, uint32_t Size, uint8_t Choice)
        : Drive(Drive), Nothing(false) {
        Drive.OpenChain(FirstCluster, Size, Cursor);
        Plan.Choice = Choice;
        Plan.Bytes = Cursor.Size;
    }

    uint64_t Size() const override { return Cursor.Size; }
    std::string Note() const override { return Plan.Note; }
    bool NoClusters() const override { return Nothing; }
    bool Read(void* Buffer, uint32_t Count, uint32_t& Got) override {
        return Drive.ReadChain(Cursor, Count, Got, Plan.Choice, Buffer);
    }
    bool Seek(uint64_t Position) override {
        return Position <= Cursor.Size && Drive.SeekChain(Cursor, static_cast<uint32_t>(Position), Plan.Choice);
    }
    uint64_t Position() const override { return Cursor.Position; }
    bool Ended() const override { return Cursor.Ended; }
    uint32_t UnreadSectors() const override { return Cursor.UnreadSectors; }

private:
    TFATdrive& Drive;
    ChainCursor Cursor;
    ReadPlan Plan;
    bool Nothing;
};

} // namespace

std::unique_ptr<FileReader> TFATdrive::OpenReader(const TCustomFile& File, uint8_t Choice) {
    auto* F = dynamic_cast<const TFATFile*>(&File);
    if (!F)
        return nullptr;
    return std::make_unique<FATFileReader>(*this, *F, Choice);
}

std::unique_ptr<FileReader> TFATdrive::OpenClusters(uint32_t FirstCluster, uint32_t Size, uint8_t FATChoice) {
    return std::make_unique<FATFileReader>(*this, FirstCluster, Size, FATChoice);
}

bool TFATdrive::DecodeFoundPicture(TCustomFile& File) {
    auto* F = dynamic_cast<TFATFile*>(&File);
    return F && DecodeFoundPicture(*F);
}

uint64_t TFATdrive::BytesToSave(const TCustomFile& File) {
    auto* F = dynamic_cast<const TFATFile*>(&File);
    return F && FirstClusterOfVolume(F->FirstCluster) ? ReadableSize(F->Size) : 0;
}

std::vector<std::string> TFATdrive::ReadingChoices() const {
    std::vector<std::string> Out{"no FAT (consecutive)"};
    for (unsigned K = 1; K <= std::min<unsigned>(NumberOfFATs(), MaxListedFATCopies); ++K)
        Out.push_back("FAT " + std::to_string(K));
    Out.push_back(FreeClustersText);
    return Out;
}

uint8_t TFATdrive::ChoiceOfIndex(int Index) const {
    // An index past the list reads as given (a FAT copy the boot sector does not count).
    const int Choice = FATChoiceOfListIndex(Index, NumberOfFATs());
    return Choice >= 0 ? static_cast<uint8_t>(Choice) : static_cast<uint8_t>(Index);
}

int TFATdrive::IndexOfOption(uint8_t Option) const { return ListIndexOfFATChoice(Option, NumberOfFATs()); }

int TFATdrive::PresetChoiceIndex(bool WholeChains) const {
    // Deleted entries have lost their chains, and lost entries never had one: both views take
    // the clusters as consecutive.
    if (!WholeChains)
        return 0;
    const int Listed = ListIndexOfFATChoice(FATCopy, NumberOfFATs());
    return Listed >= 0 ? Listed : FATCopy;
}

bool TFATFile::DosDateTime(uint16_t& T, uint16_t& D) const {
    T = Time, D = Date;
    return true;
}

bool TFATFile::ModifiedTime(timespec& Out) const { return SaveTarget::FatToTimespec(Date, Time, Out); }

std::string TFATFile::ShownName() const { return DisplayName(Name); }

bool TFATDirectory::DosDateTime(uint16_t& T, uint16_t& D) const {
    T = Time, D = Date;
    return true;
}

bool TFATDirectory::ModifiedTime(timespec& Out) const { return SaveTarget::FatToTimespec(Date, Time, Out); }

std::string TFATDirectory::ShownName() const { return DisplayName(Name); }

bool TFATDirectory::ContentKey(uint64_t& Key) const {
    // By first cluster and the sectors before the folder in it (folders of an earlier, smaller
    // cluster size share today's clusters), or the fixed root region's first sector. A folder
    // whose first cluster is no cluster has no records of its own to be entered twice.
    if (FirstCluster < 2 && FirstSector == 0)
        return false;
    Key = (uint64_t(FirstCluster) << 32) | uint32_t(FirstSector);
    return true;
}

} // namespace stickmend
