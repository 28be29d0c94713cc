/*
 * Parses `--fat` into an optional reading choice, checks that choice against a mounted volume and
 * picks the choice for the deleted view. Parse must run before FitsVolume, because FitsVolume's
 * message reports the Number that Parse stored.
 */
#include "cli/FatOption.h"

#include "cli/CliArgs.h"
#include "volume/TCustomDrive.h"

namespace stickmend::cli {

bool FatOption::Parse(const CliArgs& Args, std::string& Error) {
    // Reset first, so a Parse without the option leaves the choice unset even after an earlier
    // Parse set it.
    Given.reset();
    const auto Value = Args.Value("fat");
    if (!Value)
        return true;
    if (*Value == "free") {
        Given = TCustomDrive::FreeClustersOption;
        return true;
    }
    if (!Args.UnsignedValue("fat", Number, Error))
        return false;
    // FreeClustersOption itself stands for "free", so a number equal to it or above it can't name
    // a FAT copy.
    if (Number >= TCustomDrive::FreeClustersOption) {
        Error = "--fat " + std::to_string(Number) + ": no volume has that many FAT copies";
        return false;
    }
    Given = static_cast<uint8_t>(Number);
    return true;
}

bool FatOption::FitsVolume(const TCustomDrive& Drive, std::string& Error) const {
    // IndexOfOption below zero means the volume offers no such option; an unset choice always
    // fits.
    if (!Given || Drive.IndexOfOption(*Given) >= 0)
        return true;
    Error = "--fat " + std::to_string(Number) + ": the volume has " + std::to_string(Drive.NumberOfFATs()) +
            " FAT copies (0 takes consecutive clusters, free the free clusters only)";
    return false;
}

std::optional<uint8_t> FatOption::DeletedViewChoice(const TCustomDrive& Drive) const {
    return Given ? Given : Drive.DeletedViewOption();
}

} // namespace stickmend::cli
