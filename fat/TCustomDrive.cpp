/*
 * Defines TCustomDrive's destructor as defaulted here, where TCustomDirectory's full definition is
 * included.
 */
#include "fat/TCustomDrive.h"

#include "fat/TCustomDirectory.h"

namespace stickmend {

TCustomDrive::~TCustomDrive() = default;

} // namespace stickmend
