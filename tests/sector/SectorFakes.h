#pragma once
// Fakes for the sector layer's tests: disks and volumes served from a shared in-memory image
// that logs every read, and a scripted read-error prompt.
#include "sector/DiskTable.h"
#include "sector/MemoryByteSource.h"
#include "ui/MessageBox.h"
#include "sector/VolumeTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

// One read that reached the image: byte offset and length.
struct ReadRecord {
    uint64_t Offset;
    uint64_t Length;
    bool operator==(const ReadRecord&) const = default;
};

// An image shared by every handle opened on it; counts opens and logs reads.
struct SharedImage {
    explicit SharedImage(std::vector<uint8_t> Bytes)
        : Memory(std::make_shared<MemoryByteSource>(std::move(Bytes))) {}
    std::shared_ptr<MemoryByteSource> Memory;
    std::vector<ReadRecord> Reads;
    unsigned Opens = 0;
    std::function<void()> OnRead; // runs before every read (a device's speed, a healing sector)

    // A handle on the image: what a DiskEntry's or VolumeEntry's Open returns.
    std::unique_ptr<ByteSource> OpenView();
    std::function<std::unique_ptr<ByteSource>()> Opener() {
        return [this] { return OpenView(); };
    }
    // Reads in units of Unit bytes, as (first unit, unit count).
    std::vector<ReadRecord> ReadsIn(uint64_t Unit) const;
};

inline std::unique_ptr<ByteSource> SharedImage::OpenView() {
    struct View : ByteSource {
        SharedImage* Image;
        bool ReadAt(uint64_t O, void* B, size_t L) override {
            if (Image->OnRead)
                Image->OnRead();
            Image->Reads.push_back({O, L});
            bool R = Image->Memory->ReadAt(O, B, L);
            LastErrno = Image->Memory->LastError();
            return R;
        }
        uint64_t Size() const override { return Image->Memory->Size(); }
        uint32_t SectorSize() const override { return Image->Memory->SectorSize(); }
    };
    ++Opens;
    auto V = std::make_unique<View>();
    V->Image = this;
    return V;
}

inline std::vector<ReadRecord> SharedImage::ReadsIn(uint64_t Unit) const {
    std::vector<ReadRecord> Out;
    for (const ReadRecord& R : Reads)
        Out.push_back({R.Offset / Unit, R.Length / Unit});
    return Out;
}

// Bytes whose value depends on the sector (of 512 bytes) and the position in it, so that a
// sector delivered from the wrong place is noticed.
inline std::vector<uint8_t> Pattern(size_t Sectors, size_t SectorBytes = 512) {
    std::vector<uint8_t> Bytes(Sectors * SectorBytes);
    for (size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<uint8_t>(I / 512 * 7 + I);
    return Bytes;
}

// Adds a disk entry served from Image; returns its drive number (128 + n).
inline uint8_t AddFakeDisk(SharedImage& Image, bool Removable = true) {
    DiskEntry Entry;
    Entry.Path = "fake-disk-" + std::to_string(DiskTable::Instance().Count());
    Entry.Removable = Removable;
    Entry.Open = Image.Opener();
    return static_cast<uint8_t>(128 + DiskTable::Instance().Add(std::move(Entry)));
}

// Adds a volume served from Image; returns its letter number.
inline uint8_t AddFakeVolume(SharedImage& Image, uint32_t BytesPerSector = 512,
                             DriveType Type = DriveType::Removable) {
    VolumeEntry Entry;
    Entry.Path = "";
    Entry.Length = Image.Memory->Size();
    Entry.BytesPerSector = BytesPerSector;
    Entry.Type = Type;
    Entry.Open = Image.Opener();
    return VolumeTable::Instance().Add(std::move(Entry));
}

// A read-error prompt that answers from a script (Abort once the script is used up) and
// keeps every caption and text it was shown.
struct ScriptedPrompt : MessageBox {
    std::vector<MessageResult> Answers;
    std::vector<std::string> Texts;
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon,
                       MessageButtons) override {
        Texts.push_back(Caption + "|" + Text);
        if (Answers.empty())
            return MessageResult::Abort;
        MessageResult R = Answers.front();
        Answers.erase(Answers.begin());
        return R;
    }
};

} // namespace stickmend::test
