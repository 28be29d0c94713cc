// Temporary bodies of the volume's browser, scan, search and save slots; each moves to its
// own source file as it is built.
#include "fat/TFATdrive.h"

namespace stickmend {


} // namespace stickmend
