#pragma once
// The commands on an exFAT volume: info, ls, find and save read it through the engine's
// exFAT nodes, with the options and output of the FAT commands.
#include "cli/CliArgs.h"
#include "cli/CliSource.h"

#include <memory>
#include <string>

namespace stickmend {
class TDevice;
class TExFATdrive;
}

namespace stickmend::cli {

// Whether the volume the command's SOURCE names (--volume, --offset; a --search finds FAT
// volumes only) starts with an exFAT boot sector, main or backup.
bool IsExFATSource(const CliArgs& Args);

// An exFAT volume opened for a command.
struct OpenedExFAT {
    VolumeWindow Window;
    std::unique_ptr<TDevice> Device;
    std::unique_ptr<TExFATdrive> Drive;
    OpenedExFAT();
    ~OpenedExFAT();
};
// Resolves SOURCE as OpenVolume does and mounts the exFAT volume there. False with Error set.
bool OpenExFAT(const CliArgs& Args, OpenedExFAT& Out, std::string& Error);

int ExFATInfo(const CliArgs& Args);
int ExFATLs(const CliArgs& Args);
int ExFATFind(const CliArgs& Args);
int ExFATSave(const CliArgs& Args);
int ExFATScan(const CliArgs& Args);

} // namespace stickmend::cli
