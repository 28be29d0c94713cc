/*
 * Defines the drive's destructor where TCustomDirectory is complete, so its owned directories can
 * be deleted.
 */
#include "volume/TCustomDrive.h"

#include "volume/TCustomDirectory.h"

namespace stickmend {

TCustomDrive::~TCustomDrive() = default;

} // namespace stickmend
