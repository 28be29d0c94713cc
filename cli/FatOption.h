#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace stickmend {
class TCustomDrive;
}

namespace stickmend::cli {

class CliArgs;

// The reading choice of `--fat N|free`: 0 consecutive clusters, k FAT copy k, "free" the
// free clusters only. Unset when the option is not given.
class FatOption {
public:
    // False with Error when the value is neither a number nor "free".
    bool Parse(const CliArgs& Args, std::string& Error);
    // False with Error when the choice names a FAT copy the volume does not have.
    bool FitsVolume(const TCustomDrive& Drive, std::string& Error) const;
    // The choice for the deleted view: the given one, else the volume's own for that view
    // (TCustomDrive::DeletedViewOption: on FAT the free clusters only); none: the preselected.
    std::optional<uint8_t> DeletedViewChoice(const TCustomDrive& Drive) const;
    const std::optional<uint8_t>& Choice() const { return Given; }

private:
    std::optional<uint8_t> Given;
    unsigned long long Number = 0;
};

} // namespace stickmend::cli
