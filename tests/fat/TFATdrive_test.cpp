#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace stickmend;

TEST(TFATdriveSmoke, MountsAFreshFat16Image) {
    test::TempDir Dir;
    std::string Image = Dir.File("v.img");
    ASSERT_EQ(0, std::system(("mkfs.fat -C -F 16 -n SMOKE " + Image + " 16384 >/dev/null").c_str()));
    CloseSectorReaders();
    DiskTable::Instance().Clear();
    int N = DiskTable::Instance().AddImage(Image);
    TDevice Device;
    Device.DriveNumber = static_cast<uint8_t>(128 + N);
    Device.BytesPerSector = 512;
    Device.TotalSectors = 32768;
    TFATdrive Drive;
    Drive.Device = &Device;
    ASSERT_TRUE(Drive.Mount(true));
    EXPECT_EQ(2, Drive.FATType);
    EXPECT_EQ("SMOKE      ", Drive.VolumeLabel);
    EXPECT_EQ(0, Drive.FATCopy);
    CloseSectorReaders();
    DiskTable::Instance().Clear();
}
