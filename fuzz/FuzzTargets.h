#pragma once
// The bodies of the fuzzing harnesses, one plain function each, so that the fuzzers (built
// with clang's libFuzzer, fuzz/FuzzMain.cpp) and the normal test build (which replays every
// kept input, tests/fuzz/) run the same code. Everything is read from memory: no input ever
// reaches a disk, and every message box is answered at once.
//
// The four volume harnesses take a control byte first and the volume image after it: bits 0-1
// choose the answer to read errors (0 Abort, 1 Ignore, 2 Retry twice then Abort, 3 Retry twice
// then Ignore), bits 2-3 the FAT choice of the recovery harness (0 consecutive clusters, 1 and
// 2 the FAT copies; 3 counts as 1).
//
// Each returns "" when the input was handled within the limits, else what went wrong; the
// fuzzer entry point aborts on a non-empty answer so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stickmend::fuzz {

// Mounts the volume with each FAT choice (0, 1, 2) and lists the whole live tree and the whole
// deleted tree, every folder expanded, as "ls -r" and "ls --deleted -r" do. Fails when a
// listing holds more entries than the image has 32-byte records.
std::string FuzzVolume(const uint8_t* Data, size_t Size);
// Copies every live and every deleted file into a sink that counts bytes. Fails when a file
// gives more bytes than the image holds.
std::string FuzzRecovery(const uint8_t* Data, size_t Size);
// Runs the lost-data scan over the whole volume and lists "Lost files" recursively, with the
// same limit as FuzzVolume.
std::string FuzzScan(const uint8_t* Data, size_t Size);
// Takes the input as a whole disk (no control byte): the partition walk and the volume table,
// then mounts each volume found and reads its root folder.
std::string FuzzPartitions(const uint8_t* Data, size_t Size);
// The file-type detector, the byte matcher and the text-line reader over a buffer of exactly
// Size bytes; the picture check decodes it as a JPEG and as a PNG.
std::string FuzzSignatures(const uint8_t* Data, size_t Size);
// The settings reader over the input as the settings file; what it read must read back the
// same from the text it would write.
std::string FuzzSettings(const uint8_t* Data, size_t Size);

// Takes the input as a control byte and an exFAT volume image: mounts it, walks the live tree
// and the deleted tree, and saves every file of both into a sink that counts bytes, with the
// reading choice of control bits 2-3 (0 automatic, 1 the FAT chain, 2 consecutive clusters,
// 3 free clusters only); then runs the lost-data scan and saves what it found the same way.
// Fails when a walk reads more folder bytes than the image holds or lists more sets than it
// has entries, a file gives more bytes than the image holds, or a lost folder is reached from
// the top twice or never.
std::string FuzzExFAT(const uint8_t* Data, size_t Size);

using FuzzFunction = std::string (*)(const uint8_t* Data, size_t Size);
struct FuzzHarness {
    const char* Name;
    FuzzFunction Run;
};
// Every harness, by the name of its fuzzer and of its corpus folder.
const std::vector<FuzzHarness>& FuzzHarnesses();

} // namespace stickmend::fuzz
