// The exFAT engine timed on its own, for bench/exfat.sh while the command-line program does
// not open exFAT volumes yet:
//   bench_exfat ls IMAGE        every live file and folder, one path a line
//   bench_exfat deleted IMAGE   the same with the deleted ones (and inside deleted folders)
//   bench_exfat scan IMAGE      the lost-data scan, what it found one path a line
// Exit status 2 when the image holds no exFAT volume.
#include "exfat/ExFATLostScan.h"
#include "exfat/ExFATVolume.h"
#include "sector/FileByteSource.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace stickmend;

namespace {

void Walk(ExFATVolume& V, bool Deleted) {
    struct Folder {
        ExFATReadPlan Plan;
        std::string Path;
    };
    std::vector<Folder> Stack{{V.RootPlan(), ""}};
    std::vector<bool> Walked(size_t(V.UsableClusters) + 2, false);
    while (!Stack.empty()) {
        Folder F = std::move(Stack.back());
        Stack.pop_back();
        if (F.Plan.Runs.empty() || Walked[F.Plan.Runs[0].First])
            continue;
        Walked[F.Plan.Runs[0].First] = true;
        ExFATDirectoryEntries Entries;
        V.ReadFolder(F.Plan, Deleted, Entries);
        for (const ExFATEntrySet& S : Entries.Sets) {
            const std::string Path = F.Path + "/" + S.Name;
            std::printf("%s%s\t%llu\n", S.InUse ? "" : "* ", Path.c_str(), (unsigned long long)S.DataLength);
            if (S.IsDirectory() && S.FirstCluster != 0)
                Stack.push_back({V.Plan(S), Path});
        }
    }
}

void PrintFolder(const ExFATLostData& Lost, size_t Index, const std::string& Path, unsigned Depth) {
    if (Depth > 64)
        return;
    for (const ExFATLostEntry& E : Lost.Folders[Index].Entries) {
        const std::string Child = Path + "/" + E.Set.Name;
        std::printf("%s%s\t%llu\n", E.Set.InUse ? "" : "* ", Child.c_str(), (unsigned long long)E.Set.DataLength);
        if (E.Folder >= 0)
            PrintFolder(Lost, size_t(E.Folder), Child, Depth + 1);
    }
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 3) {
        std::fprintf(stderr, "usage: bench_exfat ls|deleted|scan IMAGE\n");
        return 2;
    }
    auto Source = FileByteSource::Open(Argv[2]);
    if (!Source) {
        std::perror(Argv[2]);
        return 2;
    }
    ExFATVolume V(*Source);
    if (!V.Mount()) {
        std::fprintf(stderr, "%s: %s\n", Argv[2], V.Error.c_str());
        return 2;
    }
    const std::string What = Argv[1];
    if (What == "ls" || What == "deleted") {
        Walk(V, What == "deleted");
        return 0;
    }
    if (What != "scan")
        return 2;
    const ExFATLostData Lost = ExFATLostScan::Run(V, *Source, {});
    for (size_t I = 0; I < Lost.Folders.size(); ++I)
        if (Lost.Folders[I].TopLevel) {
            std::printf("Lost Files/%s\n", Lost.Folders[I].Name.c_str());
            PrintFolder(Lost, I, "Lost Files/" + Lost.Folders[I].Name, 0);
        }
    for (const ExFATFoundFile& F : Lost.Files)
        std::printf("Lost Files/%s\t%llu\n", F.Name().c_str(), (unsigned long long)F.Size);
    std::fprintf(stderr, "%zu lost folders, %zu found files, heap %s%s\n", Lost.Folders.size(), Lost.Files.size(),
                 Lost.Heap.Valid() ? Lost.Heap.Text().c_str() : "unknown", Lost.HeapMoved ? " (moved by a format)" : "");
    return 0;
}
