#include "sector/TDevice.h"

#include "sector/SectorAccess.h"
#include "sector/TickClock.h"

#include <cstring>
#include <memory>
#include <vector>

namespace stickmend {

bool GlobalCacheEnabled = false;

CacheSlot* CacheSlots() {
    // Allocated once for the life of the process; no allocation on the read path. The memory
    // is not cleared: a slot's Data is read only after a fill wrote it, and pages that no fill
    // touches (all of them for a program that never scans) are never made resident.
    static const std::unique_ptr<unsigned char[]> Memory(
        new unsigned char[size_t(CacheSlotBytes) * CacheSlotCount]);
    static CacheSlot Slots[CacheSlotCount] = {
        {nullptr, 0, 0, 0, Memory.get()},
        {nullptr, 0, 0, 0, Memory.get() + CacheSlotBytes},
        {nullptr, 0, 0, 0, Memory.get() + 2 * size_t(CacheSlotBytes)},
        {nullptr, 0, 0, 0, Memory.get() + 3 * size_t(CacheSlotBytes)},
    };
    return Slots;
}

void ResetCacheSlots() {
    CacheSlot* Slots = CacheSlots();
    for (int I = 0; I < CacheSlotCount; ++I) {
        Slots[I].Owner = nullptr;
        Slots[I].Score = 0;
        Slots[I].FirstSector = Slots[I].LastSector = 0;
    }
}

TDevice::~TDevice() { ReleaseCacheSlots(); }

void TDevice::ReleaseCacheSlots() {
    CacheSlot* Slots = CacheSlots();
    for (int I = 0; I < CacheSlotCount; ++I)
        if (Slots[I].Owner == this) {
            Slots[I].Owner = nullptr;
            Slots[I].Score = 0;
        }
}

bool TDevice::DirectRead(uint32_t Sector, uint16_t Count, void* Buffer, bool Prompt) {
    switch (Kind) {
    case 0: {
        bool OK = ReadPhysicalSectors(DriveNumber, Sector, Count, Buffer, Prompt);
        if (OK && LastPhysicalReadIgnoredChunk())
            Ignored = true;
        return OK;
    }
    case 1:
        return ReadLogicalSectors(DriveNumber, Sector, Count, Buffer);
    default:
        return false;
    }
}

// View: when given and the hit serves the whole request, *View is set to the sectors in the
// slot instead of copying them to Buffer.
bool TDevice::CacheLookup(uint32_t& Sector, uint16_t& Count, unsigned char*& Buffer,
                          const unsigned char** View) {
    CacheSlot* Slots = CacheSlots();
    bool Hit = false, Partial = false;
    for (int I = 0; I < CacheSlotCount; ++I) {
        CacheSlot& S = Slots[I];
        if (!Hit && S.Owner == this && S.FirstSector <= Sector && Sector <= S.LastSector) {
            Hit = true;
            if (S.Score < 15)
                ++S.Score;
            uint32_t Take = Count;
            if (uint64_t(Sector) + Count - 1 > S.LastSector) {
                Take = S.LastSector - Sector + 1;
                Partial = true;
            }
            const unsigned char* From = S.Data + size_t(Sector - S.FirstSector) * BytesPerSector;
            if (View && !Partial)
                *View = From;
            else
                std::memcpy(Buffer, From, size_t(Take) * BytesPerSector);
            if (Partial) {
                Sector += Take;
                Count = static_cast<uint16_t>(Count - Take);
                Buffer += size_t(Take) * BytesPerSector;
            }
        } else if (S.Score > 0) {
            --S.Score;
        }
    }
    return Hit && !Partial;
}

bool TDevice::ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) {
    return Read(static_cast<uint32_t>(Sector), Count, static_cast<unsigned char*>(Buffer), Prompt,
                nullptr);
}

bool TDevice::ReadSectorsInPlace(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt,
                                 const unsigned char*& Data) {
    Data = static_cast<const unsigned char*>(Buffer);
    return Read(static_cast<uint32_t>(Sector), Count, static_cast<unsigned char*>(Buffer), Prompt,
                &Data);
}

// ReadSectors; View (may be null) as for CacheLookup. A request whose front part a slot has
// served is completed in Buffer, so that it stays in one piece.
bool TDevice::Read(uint32_t Sector, uint16_t Count, unsigned char* Buffer, bool Prompt,
                   const unsigned char** View) {
    Ignored = false;
    // Count 0 and a zero sector size never touch the slots (nothing to hold, nothing to copy).
    if (!(GlobalCacheEnabled && CacheEnabled && ReadAhead > 0 && Sector < TotalSectors &&
          Count > 0 && BytesPerSector > 0))
        return DirectRead(Sector, Count, Buffer, Prompt);

    unsigned char* const Start = Buffer;
    if (CacheLookup(Sector, Count, Buffer, View))
        return true;
    if (Buffer != Start)
        View = nullptr; // a partial hit: its part is in Buffer already

    CacheSlot* Slots = CacheSlots();
    int Victim = 0;
    for (int I = 1; I < CacheSlotCount; ++I)
        if (Slots[I].Score < Slots[Victim].Score)
            Victim = I;
    CacheSlot& V = Slots[Victim];

    uint32_t N = ReadAhead;
    // Never more than one slot holds, whatever ReadAhead says. The physical reader always
    // delivers 512-byte units, so a physical device is never filled in smaller ones.
    uint32_t Unit = BytesPerSector;
    if (Kind == 0 && Unit < 512)
        Unit = 512;
    if (uint64_t(N) * Unit > CacheSlotBytes)
        N = CacheSlotBytes / Unit;
    if (uint64_t(Sector) + N > TotalSectors)
        N = TotalSectors - Sector;
    if (N == 0)
        return DirectRead(Sector, Count, Buffer, Prompt);

    // A fill longer than a 16-bit count is read in pieces.
    bool Filled = true;
    for (uint32_t Done = 0; Done < N && Filled;) {
        uint16_t Piece = static_cast<uint16_t>(N - Done > 0xFFFF ? 0xFFFF : N - Done);
        Filled = DirectRead(Sector + Done, Piece, V.Data + size_t(Done) * BytesPerSector, Prompt);
        // A run with a chunk the user chose to Ignore holds zeros in place of sectors that
        // may well be readable: it is not kept, and the request is read directly.
        if (Filled && Kind == 0 && LastPhysicalReadIgnoredChunk())
            Filled = false;
        Done += Piece;
    }
    if (!Filled) {
        V.Owner = nullptr;
        V.Score = 0;
        Ignored = false; // only what the direct read below delivers counts
        return DirectRead(Sector, Count, Buffer, Prompt);
    }
    V.Owner = this;
    V.Score = 15;
    V.FirstSector = Sector;
    V.LastSector = Sector + N - 1;
    if (CacheLookup(Sector, Count, Buffer, View))
        return true;
    return DirectRead(Sector, Count, Buffer, Prompt);
}

void TDevice::MeasureReadAhead() {
    bool Ok = false;
    // Every probe reaches the device; the switch stays off afterwards, also for a device too
    // small to be measured.
    SetCacheEnabled(false);
    if (TotalSectors >= 2048) {
        std::vector<unsigned char> Work(2048 > BytesPerSector ? 2048 : BytesPerSector);
        Ok = ReadSectors(0, 1, Work.data(), false);
        if (Ok) {
            uint32_t Bps = BytesPerSector ? BytesPerSector : 512;
            // The largest run a slot holds: once 10 x the probe count exceeds it, the
            // read-ahead is that cap however many more probes the 100 ms would allow.
            uint32_t Cap = CacheSlotBytes / Bps;
            uint32_t Start = GetTickCount();
            uint32_t I = 0;
            // The time is measured as ticks elapsed since Start, so that a clock wrapping
            // during the probe neither ends it at once nor lets it run on. The probe stops at
            // the device's end: a small fast device is not a failing one. It also stops as
            // soon as the count gives the cap: a fast device (an image in the page cache
            // answers hundreds of thousands of single-sector reads in 100 ms) does not spend
            // the rest of the 100 ms on probes that cannot change the result.
            while (uint32_t(GetTickCount() - Start) < 100 && Ok && I < TotalSectors &&
                   uint64_t(I) * 10 <= Cap) {
                Ok = ReadSectors(static_cast<int32_t>(I), 1, Work.data(), false);
                ++I;
            }
            if (Ok) {
                ReadAhead = I <= 1 ? 1 : 10 * I;
                if (uint64_t(ReadAhead) * Bps > CacheSlotBytes)
                    ReadAhead = Cap;
            }
        }
    }
    if (!Ok)
        ReadAhead = 0;
}

} // namespace stickmend
