#pragma once
// A test suite's shared images: the four-volume disk of DetectionImages.h and a FAT12 volume
// without a partition table, made once per suite in a scratch folder.
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace stickmend::test {

class FourVolumeFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Scratch = new TempDir;
        Four = Scratch->File("four.img");
        Whole = Scratch->File("whole.img");
        Made = MakeFourVolumeImage(Four, Scratch->Path().string()) && MakeWholeFatImage(Whole, 8192, 12, "WHOLE");
    }
    static void TearDownTestSuite() {
        delete Scratch;
        Scratch = nullptr;
    }
    void TearDown() override { ResetSectorTables(); }
    static inline TempDir* Scratch = nullptr;
    static inline std::string Four, Whole;
    static inline bool Made = false;
};

} // namespace stickmend::test
