#pragma once
#include <cstdint>

namespace stickmend {

// Where the bytes of a file being copied off a volume go: a file on the Linux side when
// saving (SaveTarget), or anything else that takes bytes in order.
class DataSink {
public:
    virtual ~DataSink() = default;
    // Takes Count bytes; returns how many were taken (0 ends the copy).
    virtual uint32_t Write(const void* Buffer, uint32_t Count) = 0;
};

} // namespace stickmend
