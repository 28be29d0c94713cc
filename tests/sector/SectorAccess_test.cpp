#include "sector/DiskTable.h"
#include "sector/MemoryByteSource.h"
#include "sector/MessageBox.h"
#include "sector/SectorAccess.h"

#include <cstring>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace stickmend;

namespace {

struct ScriptedPrompt : MessageBox {
    std::vector<MessageResult> Answers;
    std::vector<std::string> Texts;
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon,
                       MessageButtons) override {
        Texts.push_back(Caption + "|" + Text);
        MessageResult R = Answers.empty() ? MessageResult::Abort : Answers.front();
        if (!Answers.empty())
            Answers.erase(Answers.begin());
        return R;
    }
};

std::vector<uint8_t> Pattern(size_t Sectors) {
    std::vector<uint8_t> Bytes(Sectors * 512);
    for (size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<uint8_t>(I / 512 + I);
    return Bytes;
}

class PhysicalReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        Memory = std::make_shared<MemoryByteSource>(Pattern(400));
        DiskEntry Entry;
        auto Shared = Memory;
        Entry.Open = [Shared]() -> std::unique_ptr<ByteSource> {
            struct View : ByteSource {
                std::shared_ptr<MemoryByteSource> M;
                bool ReadAt(uint64_t O, void* B, size_t L) override {
                    bool R = M->ReadAt(O, B, L);
                    LastErrno = M->LastError();
                    return R;
                }
                uint64_t Size() const override { return M->Size(); }
            };
            auto V = std::make_unique<View>();
            V->M = Shared;
            return V;
        };
        DiskTable::Instance().Add(std::move(Entry));
        SetMessageBox(&Prompt);
    }
    void TearDown() override {
        SetMessageBox(nullptr);
        CloseSectorReaders();
        DiskTable::Instance().Clear();
    }
    std::shared_ptr<MemoryByteSource> Memory;
    ScriptedPrompt Prompt;
};

TEST_F(PhysicalReaderTest, ReadsInChunksOf64KiB) {
    std::vector<uint8_t> Out(200 * 512);
    ASSERT_TRUE(ReadPhysicalSectors(128, 10, 200, Out.data(), true));
    EXPECT_EQ(0, std::memcmp(Out.data(), Memory->Bytes.data() + 10 * 512, Out.size()));
    EXPECT_EQ(2u, Memory->ReadCount); // 65,536 then 36,864 bytes
}

TEST_F(PhysicalReaderTest, IgnoreFillsTheBadChunkWithZerosAndReadsOn) {
    Memory->BadSectors = {20};
    Prompt.Answers = {MessageResult::Ignore};
    std::vector<uint8_t> Out(200 * 512, 0xAA);
    ASSERT_TRUE(ReadPhysicalSectors(129 - 1, 10, 200, Out.data(), true));
    for (size_t I = 0; I < 65536; ++I)
        ASSERT_EQ(0, Out[I]);
    EXPECT_EQ(0, std::memcmp(Out.data() + 65536, Memory->Bytes.data() + 10 * 512 + 65536,
                             Out.size() - 65536));
    ASSERT_EQ(1u, Prompt.Texts.size());
    EXPECT_EQ("读取错误|错误5\r\ndrv:128 LBA:10 模块:200\r\n\r\n中断, 重试 或 忽略?", Prompt.Texts[0]);
}

TEST_F(PhysicalReaderTest, RetryAsksAgainAndAbortFails) {
    Memory->BadSectors = {12};
    Prompt.Answers = {MessageResult::Retry, MessageResult::Retry, MessageResult::Abort};
    std::vector<uint8_t> Out(8 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(128, 10, 8, Out.data(), true));
    EXPECT_EQ(3u, Prompt.Texts.size());
}

TEST_F(PhysicalReaderTest, FailureWithoutPromptIsSilent) {
    Memory->BadSectors = {12};
    std::vector<uint8_t> Out(8 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(128, 10, 8, Out.data(), false));
    EXPECT_TRUE(Prompt.Texts.empty());
}

TEST_F(PhysicalReaderTest, DriveNumbersWithoutDiskFail) {
    std::vector<uint8_t> Out(512);
    DiskGeometry G;
    for (int N : {2, 64, 127, 129, 255}) {
        EXPECT_FALSE(ReadPhysicalSectors(static_cast<uint8_t>(N), 0, 1, Out.data(), false)) << N;
        EXPECT_FALSE(GetPhysicalGeometry(static_cast<uint8_t>(N), G)) << N;
    }
}

} // namespace
