#include "fuzz/FuzzTargets.h"

#include "cli/EntryOutput.h"
#include "cli/FolderListing.h"
#include "devices/SourceVolumes.h"
#include "devices/VolumeOpener.h"
#include "exfat/ExFATLostScan.h"
#include "exfat/ExFATVolume.h"
#include "volume/FileReader.h"
#include "volume/DataSink.h"
#include "fat/FileBytes.h"
#include "fat/FileSignatures.h"
#include "fat/PictureCheck.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "fat/VisitedMap.h"
#include "sector/DiskTable.h"
#include "sector/Log.h"
#include "sector/MemoryByteSource.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "sector/VolumeTable.h"
#include "settings/RegistryFile.h"
#include "settings/TOptions.h"
#include "ui/ClusterDialog.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace stickmend::fuzz {

namespace {

// Answers every box at once: read errors by the input's policy (a retry is bounded: after two
// retries of the same read the answer is the policy's final one), every other box with its
// first button, as nobody being there would.
class QuietBox : public MessageBox {
public:
    explicit QuietBox(uint8_t Policy) : Policy(Policy & 3) {
        Previous = GetMessageBox();
        SetMessageBox(this);
    }
    ~QuietBox() override { SetMessageBox(Previous); }
    QuietBox(const QuietBox&) = delete;
    QuietBox& operator=(const QuietBox&) = delete;

    MessageResult Show(const std::string&, const std::string& Text, MessageIcon,
                       MessageButtons Buttons) override {
        if (Buttons != MessageButtons::AbortRetryIgnore)
            return DefaultAnswer(Buttons);
        if (Policy >= 2) {
            if (Text != LastRetried) {
                LastRetried = Text;
                Retries = 0;
            }
            if (Retries < 2) {
                ++Retries;
                return MessageResult::Retry;
            }
            LastRetried.clear();
        }
        return (Policy & 1) ? MessageResult::Ignore : MessageResult::Abort;
    }

private:
    uint8_t Policy;
    MessageBox* Previous = nullptr;
    std::string LastRetried;
    unsigned Retries = 0;
};

// The process-wide state a run leaves behind (open readers, cached sectors, the disk and volume
// tables) is emptied before and after each input; log lines go nowhere.
class CleanTables {
public:
    CleanTables() {
        Reset();
        SetLogHook([](const std::string&, int) {});
        SetMessagePump(nullptr);
    }
    ~CleanTables() {
        Reset();
        SetLogHook(nullptr);
    }
    CleanTables(const CleanTables&) = delete;
    CleanTables& operator=(const CleanTables&) = delete;

private:
    static void Reset() {
        CloseSectorReaders();
        ResetCacheSlots();
        DiskTable::Instance().Clear();
        VolumeTable::Instance().Clear();
    }
};

// A reader of shared memory, as the disk table opens it.
class MemoryView : public ByteSource {
public:
    explicit MemoryView(std::shared_ptr<MemoryByteSource> M) : Memory(std::move(M)) {}
    bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
        const bool R = Memory->ReadAt(Offset, Buffer, Length);
        LastErrno = Memory->LastError();
        return R;
    }
    uint64_t Size() const override { return Memory->Size(); }

private:
    std::shared_ptr<MemoryByteSource> Memory;
};

// Adds the image to the disk table as an image file the user opened; its drive number.
int AddMemoryDisk(const std::shared_ptr<MemoryByteSource>& Memory) {
    DiskEntry Entry;
    Entry.IsImage = true;
    Entry.Removable = true;
    Entry.Path = "memory image";
    Entry.Open = [Memory]() -> std::unique_ptr<ByteSource> { return std::make_unique<MemoryView>(Memory); };
    const int Index = DiskTable::Instance().Add(std::move(Entry));
    return Index < 0 ? -1 : 128 + Index;
}

// A volume over a window of an in-memory disk, opened as the CLI opens a source (the engine's
// opener): a device of Kind 0 (so that read errors are asked about), the window's sectors as
// what the source holds.
struct MountedVolume {
    TDevice Device;
    std::unique_ptr<TCustomDrive> Opened;
    TFATdrive* Fat = nullptr; // the opened drive as a FAT volume
    bool Mounted = false;

    MountedVolume(int DriveNumber, uint64_t DiskBytes, uint64_t Offset, uint64_t Length) {
        if (DriveNumber < 128 || (Offset + Length) / 512 > 0x7FFFFFFFull)
            return;
        Device.Kind = 0;
        Device.DriveNumber = static_cast<uint8_t>(DriveNumber);
        Device.BytesPerSector = 512;
        Device.TotalSectors = static_cast<uint32_t>(DiskBytes / 512);
        Device.Description = "memory image";
        Device.DeviceFlags = 1;
        VolumePlace Place;
        Place.FirstSector = static_cast<uint32_t>(Offset / 512);
        Place.SectorCount = static_cast<uint32_t>(Length / 512);
        Place.SourceSectors = Length / 512;
        Opened = OpenVolumeOnDevice(Device, Place, true, Mounted);
        Fat = dynamic_cast<TFATdrive*>(Opened.get());
        Mounted = Mounted && Fat;
    }
    TFATdrive& Drive() { return *Fat; }
};

// The control byte and the image of a volume harness's input. While a usable input lasts, the
// tables start clean and every box is answered by the control byte's policy.
struct VolumeInput {
    uint8_t Control = 0;
    std::shared_ptr<MemoryByteSource> Memory;
    bool Usable = false;
    std::optional<CleanTables> Clean;
    std::optional<QuietBox> Box;

    VolumeInput(const uint8_t* Data, size_t Size) {
        if (Size < 1 + 512)
            return;
        Control = Data[0];
        Memory = std::make_shared<MemoryByteSource>(std::vector<uint8_t>(Data + 1, Data + Size));
        Usable = true;
        Clean.emplace();
        Box.emplace(Control);
    }
    uint64_t Records() const { return Memory->Size() / 32; }
    // Adds the image to the disk table and opens it whole as a volume; null when the input is
    // too short or the volume does not mount.
    std::unique_ptr<MountedVolume> Mount() const {
        if (!Usable)
            return nullptr;
        auto V = std::make_unique<MountedVolume>(AddMemoryDisk(Memory), Memory->Size(), 0, Memory->Size());
        if (!V->Mounted)
            return nullptr;
        return V;
    }
};

// Lists Top and every folder below it as "ls -r" does, making each entry's text and JSON
// lines. Fails when the whole listing holds more than Records entries.
std::string ListTree(TFATDirectory& Top, bool Deleted, uint64_t Records, const char* What) {
    uint64_t Entries = 0;
    std::string Failure;
    cli::FolderListing::Walk(Top, Deleted, true, [&](TCustomDirectory& Dir, const cli::FolderListing& Rows) {
        const std::string Path = Dir.GetPath(nullptr);
        for (auto& R : Rows.Rows) {
            if (!R->Node)
                continue;
            (void)cli::EntryText(*R->Node, R->Text);
            (void)cli::EntryJson(Path, *R->Node);
        }
        Entries += Rows.Rows.size();
        if (Entries > Records)
            Failure = std::string(What) + ": the listing holds " + std::to_string(Entries) +
                      " entries, more than the volume's " + std::to_string(Records) + " records";
        return Failure.empty();
    });
    return Failure;
}

TFATDirectory* Category(const std::unique_ptr<TCustomDirectory>& C) {
    return dynamic_cast<TFATDirectory*>(C.get());
}

// Counts what a file gives, and stops taking bytes once it is more than the volume holds.
class CountingSink : public DataSink {
public:
    explicit CountingSink(uint64_t Limit) : Limit(Limit) {}
    uint32_t Write(const void*, uint32_t Count) override {
        Bytes += Count;
        return Bytes > Limit ? 0 : Count;
    }
    uint64_t Bytes = 0;

private:
    uint64_t Limit;
};

// The cluster range dialog, confirmed with the whole volume.
class WholeRange : public ClusterDialog {
public:
    bool Execute() override { return true; }
};

// A file in memory under a path that readers open as any other file; nothing reaches a disk.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& Text) {
        Fd = ::memfd_create("stickmend-fuzz", 0);
        if (Fd < 0)
            return;
        size_t Done = 0;
        while (Done < Text.size()) {
            ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
            if (N <= 0)
                break;
            Done += static_cast<size_t>(N);
        }
    }
    ~MemoryFile() {
        if (Fd >= 0)
            ::close(Fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool Open() const { return Fd >= 0; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(Fd); }

private:
    int Fd = -1;
};

} // namespace

std::string FuzzVolume(const uint8_t* Data, size_t Size) {
    VolumeInput In(Data, Size);
    for (uint8_t Choice = 0; Choice <= 2; ++Choice) {
        auto V = In.Mount();
        if (!V)
            return {};
        // The FAT copies the volume has, as the save's chooser offers them.
        if (Choice > V->Drive().NumberOfFATs())
            break;
        V->Drive().FATCopy = Choice;
        const std::string Label = "FAT choice " + std::to_string(Choice);
        if (auto* All = Category(V->Drive().AllFiles)) {
            std::string F = ListTree(*All, false, In.Records(), (Label + ", live").c_str());
            if (!F.empty())
                return F;
        }
        if (auto* Deleted = Category(V->Drive().DeletedFiles)) {
            std::string F = ListTree(*Deleted, true, In.Records(), (Label + ", deleted").c_str());
            if (!F.empty())
                return F;
        }
    }
    return {};
}

std::string FuzzRecovery(const uint8_t* Data, size_t Size) {
    VolumeInput In(Data, Size);
    auto V = In.Mount();
    if (!V)
        return {};
    uint8_t Choice = (In.Control >> 2) & 3;
    if (Choice == 3)
        Choice = 1;
    Choice = std::min<uint8_t>(Choice, V->Drive().NumberOfFATs());
    const uint64_t Limit = In.Memory->Size();
    // What a save of both views may give in all: a small multiple of the input. Each file
    // gives at most the clusters it can reach; many entries that share clusters (a damaged
    // folder) could still give more, which is what this bounds.
    constexpr uint64_t SaveMultiple = 16;
    const uint64_t TotalLimit = SaveMultiple * Limit;
    uint64_t Total = 0;
    std::string Failure;
    auto Copy = [&](TNode& Node, intptr_t) {
        auto* File = dynamic_cast<TFATFile*>(&Node);
        if (!File)
            return true;
        // As the save reads it: the volume's plan for the entry and the choice.
        const std::unique_ptr<FileReader> Reader = V->Drive().OpenReader(*File, Choice);
        CountingSink Sink(Limit);
        uint64_t Bytes = 0;
        CopyFileData(*Reader, Sink, nullptr, Bytes);
        Total += Sink.Bytes;
        if (Sink.Bytes > Limit || Bytes > Limit) {
            Failure = "the file at cluster " + std::to_string(File->FirstCluster) + " gave " +
                      std::to_string(Sink.Bytes) + " bytes, more than the volume's " + std::to_string(Limit);
            return false;
        }
        if (Sink.Bytes > Reader->Size()) {
            Failure = "the file at cluster " + std::to_string(File->FirstCluster) + " gave " +
                      std::to_string(Sink.Bytes) + " bytes, more than the " + std::to_string(Reader->Size()) +
                      " its clusters hold";
            return false;
        }
        if (Total > TotalLimit) {
            Failure = "the save gave " + std::to_string(Total) + " bytes, more than " +
                      std::to_string(SaveMultiple) + " times the volume's " + std::to_string(Limit);
            return false;
        }
        return true;
    };
    if (auto* All = Category(V->Drive().AllFiles))
        All->ForEachEntry(Copy, false, 0, true, false);
    if (auto* Deleted = Category(V->Drive().DeletedFiles); Deleted && Failure.empty())
        Deleted->ForEachEntry(Copy, true, 0, true, true);
    return Failure;
}

std::string FuzzScan(const uint8_t* Data, size_t Size) {
    VolumeInput In(Data, Size);
    auto V = In.Mount();
    if (!V)
        return {};
    TStatusDialog Progress;
    WholeRange Range;
    V->Drive().ScanLostData(Progress, Range);
    if (auto* Lost = Category(V->Drive().LostFiles))
        return ListTree(*Lost, false, In.Records(), "lost files");
    return {};
}

namespace {

// Walks an exFAT volume's tree from the root, each folder once (a folder whose first cluster a
// walk has read is not read again, so folders that name each other or share clusters cost one
// reading), and hands every entry set to Visit. With Deleted, deleted sets are listed and
// deleted folders walked too. Fails when the walk reads more folder bytes than the image
// holds, or lists more sets than the image has 32-byte entries.
std::string WalkExFAT(ExFATVolume& V, bool Deleted, uint64_t ImageBytes,
                      const std::function<std::string(const ExFATEntrySet&)>& Visit) {
    VisitedMap Walked(V.UsableClusters + 1);
    std::vector<ExFATReadPlan> Stack{V.RootPlan()};
    uint64_t FolderBytes = 0, Sets = 0;
    while (!Stack.empty()) {
        ExFATReadPlan Plan = std::move(Stack.back());
        Stack.pop_back();
        if (Plan.Runs.empty() || Walked.IsMarked(Plan.Runs[0].First))
            continue;
        for (const auto& R : Plan.Runs)
            for (uint32_t K = 0; K < R.Count; ++K)
                Walked.Mark(R.First + K);
        ExFATDirectoryEntries Entries;
        V.ReadFolder(Plan, Deleted, Entries);
        FolderBytes += std::min<uint64_t>(Plan.Bytes, ExFATVolume::MaxFolderBytes);
        if (FolderBytes > ImageBytes)
            return "the walk read " + std::to_string(FolderBytes) + " bytes of folders, more than the image's " +
                   std::to_string(ImageBytes);
        for (const ExFATEntrySet& Set : Entries.Sets) {
            if (++Sets > ImageBytes / 32)
                return "the walk listed " + std::to_string(Sets) + " entry sets, more than the image has entries";
            if (std::string F = Visit(Set); !F.empty())
                return F;
            if (Set.IsDirectory() && (Set.InUse || Deleted) && Set.FirstCluster != 0)
                Stack.push_back(V.Plan(Set));
        }
    }
    return {};
}

// The lost-data scan over the whole volume; what it finds is listed from the top and every
// found file saved into a counting sink. Fails when a found folder is reached from the top
// more than once or not at all, when the lost folders hold more sets than the image has
// entries, or when a found file gives more bytes than the image holds.
std::string ScanExFAT(ExFATVolume& V, ByteSource& Source) {
    const uint64_t ImageBytes = Source.Size();
    const ExFATLostData Lost = ExFATLostScan::Run(V, Source, {});
    std::vector<unsigned> Reached(Lost.Folders.size(), 0);
    uint64_t Sets = 0;
    std::vector<uint8_t> Buffer(65536);
    std::vector<size_t> Stack;
    for (size_t I = 0; I < Lost.Folders.size(); ++I)
        if (Lost.Folders[I].TopLevel)
            Stack.push_back(I);
    while (!Stack.empty()) {
        const size_t F = Stack.back();
        Stack.pop_back();
        if (++Reached[F] > 1)
            return "scan: lost folder " + Lost.Folders[F].Name + " is reached twice from the top";
        for (const ExFATLostEntry& E : Lost.Folders[F].Entries) {
            if (++Sets > ImageBytes / 32)
                return "scan: the lost folders hold more sets than the image has entries";
            if (E.Folder >= 0 && size_t(E.Folder) < Lost.Folders.size())
                Stack.push_back(size_t(E.Folder));
            uint64_t Given = 0;
            for (const ExFATByteRun& R : E.Data)
                for (uint64_t At = 0; At < R.Length; At += Buffer.size()) {
                    const size_t Take = size_t(std::min<uint64_t>(Buffer.size(), R.Length - At));
                    if (!Source.ReadAt(R.Offset + At, Buffer.data(), Take))
                        return "scan: a found file's bytes lie outside the image";
                    Given += Take;
                }
            if (Given > ImageBytes)
                return "scan: a found file gives " + std::to_string(Given) + " bytes, more than the image's " +
                       std::to_string(ImageBytes);
        }
    }
    for (size_t I = 0; I < Lost.Folders.size(); ++I)
        if (Reached[I] == 0)
            return "scan: lost folder " + Lost.Folders[I].Name + " is not reached from the top";
    if (Lost.Files.size() > V.UsableClusters)
        return "scan: more found files than clusters";
    return {};
}

uint32_t Le32(const uint8_t* P) {
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void PutLe32(uint8_t* P, uint32_t V) {
    for (int I = 0; I < 4; ++I)
        P[I] = static_cast<uint8_t>(V >> (8 * I));
}

uint32_t Crc(const uint8_t* P, size_t N) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), P, static_cast<uInt>(N)));
}

// Makes the CRC32s of the GPT headers in Disk (at LBA 1 and at the last LBA, for 512- and
// 4096-byte LBAs) right: the entry array's where the header's count, size and array LBA
// name bytes of the disk, then the header's over its size (at most one LBA). A mutation of
// a header field or an entry then reaches the checks behind the CRCs instead of failing
// them.
void SealGPTHeaders(std::vector<uint8_t>& Disk) {
    for (uint64_t Lba : {uint64_t(512), uint64_t(4096)}) {
        const uint64_t Lbas = Disk.size() / Lba;
        if (Lbas < 2)
            continue;
        for (uint64_t At : {Lba, (Lbas - 1) * Lba}) {
            uint8_t* H = Disk.data() + At;
            if (std::memcmp(H, "EFI PART", 8) != 0)
                continue;
            const uint64_t ArrayLba = uint64_t(Le32(H + 72)) | uint64_t(Le32(H + 76)) << 32;
            const uint64_t ArrayBytes = uint64_t(Le32(H + 80)) * Le32(H + 84);
            if (ArrayBytes <= (1u << 20) && ArrayLba < Lbas && ArrayBytes <= Disk.size() - ArrayLba * Lba)
                PutLe32(H + 88, Crc(Disk.data() + ArrayLba * Lba, static_cast<size_t>(ArrayBytes)));
            const uint32_t HeaderSize = std::min<uint32_t>(std::max<uint32_t>(Le32(H + 12), 92), uint32_t(Lba));
            PutLe32(H + 16, 0);
            PutLe32(H + 16, Crc(H, HeaderSize));
        }
    }
}

} // namespace

std::string FuzzExFAT(const uint8_t* Data, size_t Size) {
    if (Size < 1 + 512)
        return {};
    const uint8_t Control = Data[0];
    MemoryByteSource Source(std::vector<uint8_t>(Data + 1, Data + Size));
    const uint64_t ImageBytes = Source.Size();
    ExFATVolume V(Source);
    if (!V.Mount())
        return {};
    static constexpr ExFATReadPlan::Choice Choices[] = {ExFATReadPlan::Choice::Automatic, ExFATReadPlan::Choice::FAT,
                                                        ExFATReadPlan::Choice::Consecutive,
                                                        ExFATReadPlan::Choice::FreeOnly};
    const ExFATReadPlan::Choice Choice = Choices[(Control >> 2) & 3];
    std::vector<uint8_t> Buffer(65536);
    for (bool Deleted : {false, true}) {
        // Every file of the tree saved into a sink that counts its bytes.
        std::string Failure = WalkExFAT(V, Deleted, ImageBytes, [&](const ExFATEntrySet& Set) -> std::string {
            if (Set.IsDirectory())
                return {};
            const ExFATReadPlan Plan = V.Plan(Set, Choice);
            if (Plan.Bytes > ImageBytes)
                return "a file's plan holds " + std::to_string(Plan.Bytes) + " bytes, more than the image's " +
                       std::to_string(ImageBytes);
            uint64_t Given = 0;
            for (uint64_t At = 0; At < Plan.Bytes; At += Buffer.size()) {
                const size_t Take = size_t(std::min<uint64_t>(Buffer.size(), Plan.Bytes - At));
                V.Read(Plan, At, Buffer.data(), Take);
                Given += Take;
            }
            return Given == Plan.Bytes ? std::string() : "a file gave other bytes than its plan holds";
        });
        if (!Failure.empty())
            return (Deleted ? "deleted tree: " : "live tree: ") + Failure;
    }
    return ScanExFAT(V, Source);
}

std::string FuzzPartitions(const uint8_t* Data, size_t Size) {
    if (Size < 512)
        return {};
    CleanTables Clean;
    QuietBox Box(0);
    std::vector<SourceVolume> Found;
    bool Partitioned = false;
    // The walk over the input as it is, then over the input with its GPT CRCs made right.
    std::vector<uint8_t> Sealed(Data, Data + Size);
    SealGPTHeaders(Sealed);
    if (!std::equal(Sealed.begin(), Sealed.end(), Data)) {
        MemoryByteSource SealedDisk(std::move(Sealed));
        FindSourceVolumes(SealedDisk, Found, Partitioned);
    }
    auto Memory = std::make_shared<MemoryByteSource>(std::vector<uint8_t>(Data, Data + Size));

    MemoryView Whole(Memory);
    FindSourceVolumes(Whole, Found, Partitioned);

    const int Number = AddMemoryDisk(Memory);
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    // Each volume the table holds is opened as the CLI opens a drive letter; at most a few,
    // so that one input stays quick.
    unsigned Mounted = 0;
    for (const VolumeEntry& E : VolumeTable::Instance().Entries()) {
        if (Mounted++ >= 4)
            break;
        if (E.Offset >= Memory->Size())
            continue;
        // As the CLI opens it: what the disk holds of the window bounds the walks.
        MountedVolume V(Number, Memory->Size(), E.Offset, std::min(E.Length, Memory->Size() - E.Offset));
        if (!V.Mounted)
            continue;
        if (auto* All = Category(V.Drive().AllFiles))
            All->ReadDirectory(false, true);
    }
    return {};
}

std::string FuzzSignatures(const uint8_t* Data, size_t Size) {
    // A copy of exactly Size bytes, so that a read past its end is seen by the sanitizer.
    std::vector<uint8_t> Buffer(Data, Data + Size);
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[Size ? Size : 1]);
    std::copy(Buffer.begin(), Buffer.end(), Exact.get());
    std::string Extension = "unchanged";
    SignatureKind Kind = SignatureKind::Id3Tag;
    const bool Known = DetectFileType(Exact.get(), static_cast<uint32_t>(Size), Extension, Kind);
    if (!Known && Extension != "unchanged")
        return "nothing was recognised but the extension changed to '" + Extension + "'";
    if (Known && Extension.empty())
        return "a type was recognised without an extension";

    const std::span<const uint8_t> Span(Exact.get(), Size);
    for (size_t Offset : {size_t(0), Size / 2, Size ? Size - 1 : 0, Size, Size + 1})
        (void)MatchBytes(Span, Offset, "\xFF\xD8\xFF");

    // Lines read one after another from the start: each call either moves the cursor on or
    // reports that it needed a byte beyond the buffer.
    size_t Cursor = 0;
    std::string Line;
    for (size_t Calls = 0; Cursor < Size; ++Calls) {
        if (Calls > Size + 1)
            return "the text-line reader does not move on";
        const size_t Before = Cursor;
        Line.clear();
        if (!ReadTextLine(Span, Cursor, Size, Line))
            break;
        if (Line.size() > 255)
            return "a text line of " + std::to_string(Line.size()) + " characters";
        if (Cursor <= Before)
            return "the text-line reader stayed at " + std::to_string(Before);
    }

    // The bytes decoded as a JPEG and as a PNG, in pieces of 512 bytes as clusters give them:
    // a verdict, no crash, no read past the bytes, a break inside them.
    class Pieces : public FileBytes {
    public:
        Pieces(const uint8_t* Data, size_t Size) : Data(Data), Size(Size) {}
        uint32_t PieceSize() const override { return 512; }
        bool Piece(uint64_t Index, const uint8_t*& Out) override {
            if ((Index + 1) * 512 > Size)
                return false;
            Out = Data + Index * 512;
            return true;
        }

    private:
        const uint8_t* Data;
        size_t Size;
    } Bytes(Exact.get(), Size);
    for (const char* Type : {"jpg", "png"}) {
        const PictureVerdict V = PictureCheck::Check(Type, Bytes, Size);
        if (V.State == PictureState::Damaged && V.BrokenAt > Size)
            return std::string("a ") + Type + " broke at " + std::to_string(V.BrokenAt) + ", past its " +
                   std::to_string(Size) + " bytes";
    }
    // The walk over the structure: a verdict, no crash, an end or break within the bytes.
    const StructureVerdict W = PictureCheck::Inspect("jpg", Bytes, Size);
    if (W.At > Size)
        return "the JPEG walk ended at " + std::to_string(W.At) + ", past its " + std::to_string(Size) + " bytes";
    return {};
}

std::string FuzzSettings(const uint8_t* Data, size_t Size) {
    CleanTables Clean;
    QuietBox Box(0);
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    MemoryFile File(Text);
    if (!File.Open())
        return {};

    // The program's own reading, with its error box.
    TOptions Options;
    Options.SettingsPath = File.Path();
    Options.LoadFromRegistry();

    // Every value the reader took must read back the same from the text it would write.
    static const char* const Names[] = {
        "UseINT13", "UseINT13EXT", "UseINT25", "EnableWinErrorMsg", "EnableCache",
        "FileListFontName", "FileListFontSize", "FileListFontColor", "FileListFontHeight",
        "FileListFontPixelsPerInch", "LostDefaultSize", "DeletedCharAnsi", "DeletedCharMultibyte",
        "DeletedUseMultiByte", "FindLostFiles"};
    RegistryFile First(File.Path());
    if (!First.OpenKey(TOptions::KeyPath, false))
        return {};
    MemoryFile Again(First.Render());
    if (!Again.Open())
        return {};
    RegistryFile Second(Again.Path());
    if (!Second.OpenKey(TOptions::KeyPath, false))
        return "the key read from the file is not found in the text written from it";
    // And the text written is settled: read and written once more, it stays as it is.
    if (Second.Render() != First.Render())
        return "the text written, read and written again, changes";
    for (const char* Name : Names) {
        int32_t A = 0, B = 0;
        std::string EA, EB, SA, SB;
        const bool IA = First.ReadInteger(Name, A, EA), IB = Second.ReadInteger(Name, B, EB);
        if (IA != IB || (IA && A != B))
            return std::string(Name) + ": the integer read differs after writing the file again";
        const bool TA = First.ReadString(Name, SA, EA), TB = Second.ReadString(Name, SB, EB);
        if (TA != TB || (TA && SA != SB))
            return std::string(Name) + ": the text read differs after writing the file again";
    }
    return {};
}

const std::vector<FuzzHarness>& FuzzHarnesses() {
    static const std::vector<FuzzHarness> All = {
        {"volume", FuzzVolume},         {"recovery", FuzzRecovery},     {"scan", FuzzScan},
        {"partitions", FuzzPartitions}, {"signatures", FuzzSignatures}, {"settings", FuzzSettings},
        {"exfat", FuzzExFAT},
    };
    return All;
}

} // namespace stickmend::fuzz
