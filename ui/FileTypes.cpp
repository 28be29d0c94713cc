/*
 * Keeps the process-wide file-type registry as an unowned pointer and falls back to a built-in
 * table while none is set.
 */
#include "ui/FileTypes.h"

#include "ui/TableFileTypes.h"

namespace stickmend {

namespace {
const FileTypes*& Registry() {
    static const FileTypes* R = nullptr;
    return R;
}
} // namespace

void SetFileTypes(const FileTypes* R) { Registry() = R; }

const FileTypes& GetFileTypes() {
    static const TableFileTypes Table;
    return Registry() ? *Registry() : Table;
}

} // namespace stickmend
