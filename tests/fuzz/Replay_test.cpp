// Every input kept from fuzzing (tests/fixtures/fuzz/<harness>/: what once crashed, hung or
// ran out of memory, named by what it does) and every seed of the corpora (fuzz/corpus/
// <harness>/) goes through the same harness code as the fuzzers, without the fuzzer runtime.
#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace stickmend::fuzz;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// The files of Folder in name order (none when it does not exist).
std::vector<fs::path> FilesIn(const fs::path& Folder) {
    std::vector<fs::path> Files;
    std::error_code Ec;
    if (!fs::is_directory(Folder, Ec))
        return Files;
    for (const auto& E : fs::directory_iterator(Folder))
        if (E.is_regular_file() && E.path().filename().string()[0] != '.')
            Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    return Files;
}

class Replay : public ::testing::TestWithParam<FuzzHarness> {};

} // namespace

// The kept findings: each must now pass its harness's limits.
TEST_P(Replay, KeptFindings) {
    const fs::path Folder = fs::path(STICKMEND_SOURCE_DIR) / "tests" / "fixtures" / "fuzz" / GetParam().Name;
    for (const fs::path& File : FilesIn(Folder)) {
        const std::vector<uint8_t> Data = ReadAll(File);
        EXPECT_EQ("", GetParam().Run(Data.data(), Data.size())) << File.filename();
    }
}

// The seeds: the fuzzers start from them, and they are valid volumes and texts.
TEST_P(Replay, Seeds) {
    const fs::path Folder = fs::path(STICKMEND_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().Name;
    for (const fs::path& File : FilesIn(Folder)) {
        const std::vector<uint8_t> Data = ReadAll(File);
        EXPECT_EQ("", GetParam().Run(Data.data(), Data.size())) << File.filename();
    }
}

// Inputs no harness may trip over: nothing, one byte, a sector of zeros or of 0xFF.
TEST_P(Replay, DegenerateInputs) {
    for (const std::vector<uint8_t>& Data :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>(513, 0),
          std::vector<uint8_t>(4097, 0xFF)})
        EXPECT_EQ("", GetParam().Run(Data.data(), Data.size())) << Data.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Harnesses, Replay, ::testing::ValuesIn(FuzzHarnesses()),
                         [](const auto& Info) { return std::string(Info.param.Name); });
