// The libFuzzer entry point of one harness; STICKMEND_FUZZ_TARGET names its function in
// FuzzTargets.h. A harness that reports a failure aborts, so that libFuzzer keeps the input.
#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string Failure = stickmend::fuzz::STICKMEND_FUZZ_TARGET(Data, Size);
    if (!Failure.empty()) {
        std::fprintf(stderr, "limit exceeded: %s\n", Failure.c_str());
        std::abort();
    }
    return 0;
}
