#pragma once
// A FAT volume over an image held in memory, whose 512-byte sectors can be made unreadable
// (a read that touches one fails with EIO, as on a damaged card). The image joins the disk
// table as disk n and is read by a TDevice of Kind 0, so that the read-error prompt is asked.
// Call ResetSectorTables() (EngineHooks.h) between tests.
//
//   MemoryVolume V(ReadImageFile(Path));
//   V.Memory->BadSectors.insert(V.Drive.ClusterToSector(40));
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/MemoryByteSource.h"
#include "sector/TDevice.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

class MemoryVolume {
public:
    explicit MemoryVolume(std::vector<uint8_t> Bytes) {
        Memory = std::make_shared<MemoryByteSource>(std::move(Bytes));
        DiskEntry Entry;
        auto Shared = Memory;
        Entry.IsImage = true;
        Entry.Path = "memory image";
        Entry.Open = [Shared]() -> std::unique_ptr<ByteSource> {
            struct View : ByteSource {
                std::shared_ptr<MemoryByteSource> M;
                bool ReadAt(uint64_t O, void* Buf, size_t L) override {
                    bool R = M->ReadAt(O, Buf, L);
                    LastErrno = M->LastError();
                    return R;
                }
                uint64_t Size() const override { return M->Size(); }
            };
            auto V = std::make_unique<View>();
            V->M = Shared;
            return V;
        };
        int N = DiskTable::Instance().Add(std::move(Entry));
        Device.Kind = 0;
        Device.DriveNumber = static_cast<uint8_t>(128 + N);
        Device.BytesPerSector = 512;
        Device.TotalSectors = static_cast<uint32_t>(Memory->Size() / 512);
        Device.Description = "memory image";
        Drive.Device = &Device;
        Mounted = Drive.Mount(true);
    }
    MemoryVolume(const MemoryVolume&) = delete;
    MemoryVolume& operator=(const MemoryVolume&) = delete;

    // Makes the sectors of Cluster (from its FirstSector-th sector, Count of them) unreadable.
    void MakeBad(uint32_t Cluster, uint32_t FirstSector = 0, uint32_t Count = 1) {
        for (uint32_t I = 0; I < Count; ++I)
            Memory->BadSectors.insert(Drive.ClusterToSector(Cluster) + FirstSector + I);
    }

    std::shared_ptr<MemoryByteSource> Memory;
    TDevice Device;
    TFATdrive Drive;
    bool Mounted = false;
};

inline std::vector<uint8_t> ReadImageFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> Bytes(In ? static_cast<size_t>(In.tellg()) : 0);
    In.seekg(0);
    In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    return Bytes;
}

} // namespace stickmend::test
