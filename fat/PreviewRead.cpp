#include "fat/PreviewRead.h"

#include "volume/TCustomDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <algorithm>

namespace stickmend {

uint8_t PreviewRead::ViewChoice(const TFATdrive& Drive, const TFATFile& File, bool UnderDeletedFiles) {
    const TCustomDirectory* Top = File.Parent;
    for (int Guard = 0; Top && Top->Parent && Guard < 1 << 20; ++Guard)
        Top = Top->Parent;
    const bool UnderLostFiles = Top && Top == Drive.LostFiles.get();
    return UnderDeletedFiles || UnderLostFiles ? 0 : Drive.FATCopy;
}

PreviewRead::PreviewRead(TFATdrive& Drive, const TFATFile& File, uint8_t FATChoice, uint32_t Limit)
    : Stream(&Drive, File, FATChoice), Limit(Limit), Wanted(std::min(Stream.Size, Limit)) {
    if (Stream.Cursor.Jumps) {
        Jumps = *Stream.Cursor.Jumps;
        Stream.Cursor.Jumps = &Jumps;
    }
    Content.reserve(Wanted);
    Finished = Wanted == 0;
}

bool PreviewRead::Step(uint32_t Bytes) {
    if (Finished)
        return false;
    const uint32_t Have = static_cast<uint32_t>(Content.size());
    const uint32_t Take = std::min(std::max<uint32_t>(Bytes, 1), Wanted - Have);
    Content.resize(Have + Take);
    const int32_t N = Stream.Read(Content.data() + Have, static_cast<int32_t>(Take));
    Content.resize(Have + static_cast<uint32_t>(std::max<int32_t>(N, 0)));
    if (N <= 0 || Content.size() >= Wanted)
        Finished = true;
    return !Finished;
}

} // namespace stickmend
