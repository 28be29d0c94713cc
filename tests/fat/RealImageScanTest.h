#pragma once
// The base of the tests that format and fill images with mkfs.fat and mtools (mshowfat among
// them) and read them with the sector cache on: skipped where those tools are missing; after
// each test the cache is off again and the sector tables are reset.
#include "sector/TDevice.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace stickmend::test {

template <typename Base = ::testing::Test>
class RealImageScanTest : public Base {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy") || !ToolAvailable("mshowfat"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }
    void TearDown() override {
        GlobalCacheEnabled = false;
        ResetSectorTables();
    }
    TempDir Dir;
};

} // namespace stickmend::test
