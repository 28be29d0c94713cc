/*
 * Reads the start of a file in steps for a preview: a FAT file through a TFATStream, a file of
 * another volume type through its volume's FileReader. Each constructor sets Wanted to the smaller
 * of the planned bytes and Limit, and each Step appends up to the bytes asked for to Content until
 * a read gives nothing or Wanted is reached.
 */
#include "fat/PreviewRead.h"

#include "volume/FileReader.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <algorithm>

namespace stickmend {

uint8_t PreviewRead::ViewChoice(const TFATdrive& Drive, const TFATFile& File, bool UnderDeletedFiles) {
    const TCustomDirectory* Top = File.Parent;
    // The guard caps the climb at 1<<20 steps, so a cycle of parents cannot loop forever.
    for (int Guard = 0; Top && Top->Parent && Guard < 1 << 20; ++Guard)
        Top = Top->Parent;
    const bool UnderLostFiles = Top && Top == Drive.LostFiles.get();
    return UnderDeletedFiles || UnderLostFiles ? 0 : Drive.FATCopy;
}

uint8_t PreviewRead::ViewChoice(const TCustomDrive& Drive, const TCustomFile& File, bool UnderDeletedFiles) {
    const TCustomDirectory* Top = File.Parent;
    for (int Guard = 0; Top && Top->Parent && Guard < 1 << 20; ++Guard)
        Top = Top->Parent;
    const bool UnderLostFiles = Top && Top == Drive.LostFiles.get();
    return Drive.ChoiceOfIndex(Drive.PresetChoiceIndex(!UnderDeletedFiles && !UnderLostFiles));
}

PreviewRead::PreviewRead(TFATdrive& Drive, const TFATFile& File, uint8_t FATChoice, uint32_t Limit)
    : Stream(std::make_unique<TFATStream>(&Drive, File, FATChoice)), Planned(Stream->Size), Limit(Limit),
      Wanted(std::min(Planned, Limit)) {
    // Points the stream at this object's own copy of the jumps, so reading goes on after the
    // file's node is gone.
    if (Stream->Cursor.Jumps) {
        Jumps = *Stream->Cursor.Jumps;
        Stream->Cursor.Jumps = &Jumps;
    }
    Content.reserve(Wanted);
    Finished = Wanted == 0;
}

PreviewRead::PreviewRead(TCustomDrive& Drive, const TCustomFile& File, uint8_t Choice, uint32_t Limit)
    : Reader(Drive.OpenReader(File, Choice)), Limit(Limit) {
    // Planned is 32-bit, so a larger size is clamped to UINT32_MAX.
    Planned = Reader ? static_cast<uint32_t>(std::min<uint64_t>(Reader->Size(), UINT32_MAX)) : 0;
    Wanted = std::min(Planned, Limit);
    Content.reserve(Wanted);
    Finished = Wanted == 0;
}

PreviewRead::~PreviewRead() = default;

std::string PreviewRead::Note() const {
    if (Stream)
        return Stream->Plan.Note;
    return Reader ? Reader->Note() : std::string();
}

bool PreviewRead::Step(uint32_t Bytes) {
    if (Finished)
        return false;
    const uint32_t Have = static_cast<uint32_t>(Content.size());
    // At least one byte per step (Bytes 0 reads 1); Have is below Wanted here, so Take never
    // passes Wanted.
    const uint32_t Take = std::min(std::max<uint32_t>(Bytes, 1), Wanted - Have);
    Content.resize(Have + Take);
    int32_t N = 0;
    if (Stream) {
        N = Stream->Read(Content.data() + Have, static_cast<int32_t>(Take));
    } else {
        uint32_t Got = 0;
        const bool Ok = Reader->Read(Content.data() + Have, Take, Got);
        // A failed read that still delivered bytes counts them; only a failure with none gives -1
        // and ends the reading.
        N = Ok || Got > 0 ? static_cast<int32_t>(Got) : -1;
    }
    Content.resize(Have + static_cast<uint32_t>(std::max<int32_t>(N, 0)));
    if (N <= 0 || Content.size() >= Wanted)
        Finished = true;
    return !Finished;
}

} // namespace stickmend
