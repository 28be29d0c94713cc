/*
 * Checks TOptions loading and saving through a registry-export text file, and the default settings
 * path. It also covers applying options to the sector switches, the process-wide active options,
 * the number parser and the font size arithmetic. Loading reads values in a fixed order and stops
 * at the first missing or mistyped one, raising one error message. Saving writes the whole file,
 * keeps unrelated sections and values, and replaces the file in one step, so a killed save leaves
 * either the old or the new text. Message boxes go to a recorder for the length of each test.
 */
#include "settings/NumberText.h"
#include "settings/RegistryFile.h"
#include "settings/TOptions.h"
#include "sector/LegacySectorAccess.h"
#include "ui/MessageBox.h"
#include "sector/TDevice.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace stickmend;
namespace fs = std::filesystem;

namespace {

// Records each message text and returns Ok. It also requires the error icon, since every message
// these tests expect reports a failed read or write.
struct RecordingBox : MessageBox {
    std::vector<std::string> Texts;
    MessageResult Show(const std::string&, const std::string& Text, MessageIcon Icon,
                       MessageButtons) override {
        Texts.push_back(Text);
        EXPECT_EQ(Icon, MessageIcon::Error);
        return MessageResult::Ok;
    }
};

// Section header of the key that all settings are read from and written to.
const char* const Section = "[HKEY_CURRENT_USER\\SOFTWARE\\Belvane corporation\\Stickmend]";

// The first five values, in the order load reads them. A file holding only these runs out at the
// font values that come next.
const char* const FirstFive = "\"UseINT13\"=dword:00000000\n"
                              "\"UseINT13EXT\"=dword:00000001\n"
                              "\"UseINT25\"=dword:00000000\n"
                              "\"EnableWinErrorMsg\"=dword:00000000\n"
                              "\"EnableCache\"=dword:00000000\n";

void WriteFile(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// Builds a file the way a save writes it: version line, blank line, section header, then the
// values.
std::string SettingsFile(const std::string& Values) {
    return std::string("Windows Registry Editor Version 5.00\n\n") + Section + "\n" + Values;
}

// Every stored field of two settings objects.
void ExpectSameSettings(const TOptions& A, const TOptions& B) {
    EXPECT_EQ(A.UseINT13, B.UseINT13);
    EXPECT_EQ(A.UseINT13EXT, B.UseINT13EXT);
    EXPECT_EQ(A.UseINT25, B.UseINT25);
    EXPECT_EQ(A.EnableWinErrorMsg, B.EnableWinErrorMsg);
    EXPECT_EQ(A.EnableCache, B.EnableCache);
    EXPECT_EQ(A.FileListFont, B.FileListFont);
    EXPECT_EQ(A.LostDefaultSize, B.LostDefaultSize);
    EXPECT_EQ(A.DeletedCharAnsi, B.DeletedCharAnsi);
    EXPECT_EQ(A.DeletedCharMultibyte, B.DeletedCharMultibyte);
    EXPECT_EQ(A.DeletedUseMultiByte, B.DeletedUseMultiByte);
    EXPECT_EQ(A.FindLostFiles, B.FindLostFiles);
}

// Path points into a subfolder that does not exist yet, so tests can see whether load or save
// creates it.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBox(&Box);
        Options.SettingsPath = Path;
    }
    void TearDown() override { SetMessageBox(nullptr); }

    test::TempDir Dir;
    std::string Path = Dir.File("Belvane corporation/Stickmend.reg");
    RecordingBox Box;
    TOptions Options;
    // A default-constructed object that no test changes, kept for comparison.
    const TOptions Defaults;
};

} // namespace

// 1474560 bytes is 1440 KiB. The marker is "##" because DeletedUseMultiByte picks the multibyte
// string over "#".
TEST_F(OptionsTest, Defaults) {
    EXPECT_TRUE(Defaults.UseINT13 && Defaults.UseINT13EXT && Defaults.UseINT25);
    EXPECT_TRUE(Defaults.EnableWinErrorMsg && Defaults.EnableCache);
    EXPECT_EQ(Defaults.FileListFont.Name, "DejaVu Sans");
    EXPECT_EQ(Defaults.FileListFont.Size(), 8);
    EXPECT_EQ(Defaults.FileListFont.Color, 0x80000008u);
    EXPECT_EQ(Defaults.LostDefaultSize, 1474560u);
    EXPECT_EQ(Defaults.DeletedCharAnsi, "#");
    EXPECT_EQ(Defaults.DeletedCharMultibyte, "##");
    EXPECT_TRUE(Defaults.DeletedUseMultiByte);
    EXPECT_EQ(Defaults.DeletedMarker(), "##");
    EXPECT_TRUE(Defaults.FindLostFiles && Defaults.UseSystemIcons);
}

// HOME and XDG_CONFIG_HOME are process-wide, so both are restored at the end. An unset
// XDG_CONFIG_HOME is put back as unset rather than empty.
TEST_F(OptionsTest, DefaultPathFollowsXdgConfigHome) {
    std::string OldXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string OldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
    EXPECT_EQ(RegistryFile::DefaultSettingsPath(), "/srv/cfg/Belvane corporation/Stickmend.reg");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(RegistryFile::DefaultSettingsPath(),
              "/home/ann/.config/Belvane corporation/Stickmend.reg");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as XDG says
    EXPECT_EQ(RegistryFile::DefaultSettingsPath(),
              "/home/ann/.config/Belvane corporation/Stickmend.reg");
    if (OldXdg.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", OldXdg.c_str(), 1);
    setenv("HOME", OldHome.c_str(), 1);
}

// Loading without a file succeeds, shows nothing, and creates neither the file nor its folder.
TEST_F(OptionsTest, MissingFileKeepsDefaultsSilently) {
    EXPECT_TRUE(Options.LoadFromRegistry());
    EXPECT_TRUE(Box.Texts.empty());
    ExpectSameSettings(Options, Defaults);
    EXPECT_FALSE(fs::exists(Path));
    EXPECT_FALSE(fs::exists(fs::path(Path).parent_path()));

    // A file without the key is the same as no file.
    fs::create_directories(fs::path(Path).parent_path());
    WriteFile(Path, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Other]\n"
                    "\"UseINT13\"=dword:00000000\n");
    EXPECT_TRUE(Options.LoadFromRegistry());
    EXPECT_TRUE(Box.Texts.empty());
    EXPECT_TRUE(Options.UseINT13);
}

TEST_F(OptionsTest, SaveWritesTheFifteenValuesInOrderAndLoadsThemBack) {
    Options.UseINT13 = false;
    Options.UseINT25 = false;
    Options.EnableCache = false;
    Options.FileListFont.Name = "Noto Sans";
    Options.FileListFont.Color = 0x00FF0000;
    Options.FileListFont.Height = -16;
    Options.FileListFont.PixelsPerInch = 96;
    Options.LostDefaultSize = 0xFFFFFFFFu;
    Options.DeletedCharAnsi = "\"\\";
    Options.DeletedCharMultibyte = "";
    Options.DeletedUseMultiByte = false;
    Options.FindLostFiles = false;
    ASSERT_TRUE(Options.SaveToRegistry());
    EXPECT_TRUE(Box.Texts.empty());
    EXPECT_EQ(test::ReadLocal(Path), SettingsFile("\"UseINT13\"=dword:00000000\n"
                                           "\"UseINT13EXT\"=dword:00000001\n"
                                           "\"UseINT25\"=dword:00000000\n"
                                           "\"EnableWinErrorMsg\"=dword:00000001\n"
                                           "\"EnableCache\"=dword:00000000\n"
                                           "\"FileListFontName\"=\"Noto Sans\"\n"
                                           "\"FileListFontSize\"=dword:0000000c\n"
                                           "\"FileListFontColor\"=dword:00ff0000\n"
                                           "\"FileListFontHeight\"=dword:fffffff0\n"
                                           "\"FileListFontPixelsPerInch\"=dword:00000060\n"
                                           "\"LostDefaultSize\"=dword:ffffffff\n"
                                           "\"DeletedCharAnsi\"=\"\\\"\\\\\"\n"
                                           "\"DeletedCharMultibyte\"=\"\"\n"
                                           "\"DeletedUseMultiByte\"=dword:00000000\n"
                                           "\"FindLostFiles\"=dword:00000000\n"
                                           "\"ShowPreview\"=dword:00000000\n"
                                           "\"PreviewLimit\"=dword:04000000\n\n"));
    // A fresh object proves every field came from the file rather than from memory.
    TOptions Loaded;
    Loaded.SettingsPath = Path;
    EXPECT_TRUE(Loaded.LoadFromRegistry());
    EXPECT_TRUE(Box.Texts.empty());
    ExpectSameSettings(Loaded, Options);
    EXPECT_EQ(Loaded.DeletedMarker(), "\"\\");
}

// Load returns false and reports the first missing value. The five values read before it stay
// applied.
TEST_F(OptionsTest, FileCutAfterFiveValuesStopsAtTheFontSize) {
    fs::create_directories(fs::path(Path).parent_path());
    WriteFile(Path, SettingsFile(FirstFive));
    EXPECT_FALSE(Options.LoadFromRegistry());
    ASSERT_EQ(Box.Texts.size(), 1u);
    EXPECT_EQ(Box.Texts[0], "Could not read from registry: Failed to get data for 'FileListFontSize'");
    EXPECT_FALSE(Options.UseINT13);
    EXPECT_TRUE(Options.UseINT13EXT);
    EXPECT_FALSE(Options.UseINT25);
    EXPECT_FALSE(Options.EnableWinErrorMsg);
    EXPECT_FALSE(Options.EnableCache);
    // The missing face name read as empty: the face stays; the rest keeps its defaults.
    EXPECT_EQ(Options.FileListFont, Defaults.FileListFont);
    EXPECT_EQ(Options.LostDefaultSize, Defaults.LostDefaultSize);
    EXPECT_EQ(Options.DeletedCharMultibyte, "##");
    EXPECT_TRUE(Options.FindLostFiles);
}

// Nine hex digits do not fit a dword. hex: and hex(b): are the binary and qword types. A lone - is
// the export syntax for a deleted value, so it reads as missing rather than as the wrong type.
TEST_F(OptionsTest, ValueOfTheWrongTypeStopsTheReading) {
    struct {
        const char* Values;
        const char* Message;
    } Cases[] = {
        {"\"UseINT13\"=dword:00000000\n\"UseINT13EXT\"=\"1\"\n",
         "Invalid data type for 'UseINT13EXT'"},
        {"\"UseINT13\"=dword:00000000\n\"UseINT13EXT\"=dword:123456789\n",
         "Invalid data type for 'UseINT13EXT'"},
        {"\"UseINT13\"=dword:00000000\n\"UseINT13EXT\"=hex:01,00,00,00\n",
         "Invalid data type for 'UseINT13EXT'"},
        {"\"UseINT13\"=dword:00000000\n\"UseINT13EXT\"=hex(b):01,00,00,00,00,00,00,00\n",
         "Invalid data type for 'UseINT13EXT'"},
        {"\"UseINT13\"=dword:00000000\n\"UseINT13EXT\"=garbage\n",
         "Invalid data type for 'UseINT13EXT'"},
        {"\"UseINT13\"=dword:00000000\n\"UseINT13EXT\"=-\n", "Failed to get data for 'UseINT13EXT'"},
    };
    // A fresh object per case keeps values from an earlier load out of the checks.
    for (const auto& C : Cases) {
        fs::create_directories(fs::path(Path).parent_path());
        WriteFile(Path, SettingsFile(C.Values));
        TOptions O;
        O.SettingsPath = Path;
        Box.Texts.clear();
        EXPECT_FALSE(O.LoadFromRegistry());
        ASSERT_EQ(Box.Texts.size(), 1u) << C.Values;
        EXPECT_EQ(Box.Texts[0], std::string("Could not read from registry: ") + C.Message);
        EXPECT_FALSE(O.UseINT13);   // read before the bad value
        EXPECT_TRUE(O.UseINT13EXT); // default
    }

    // A string stored as a number: the face name is read before the size.
    WriteFile(Path, SettingsFile(std::string(FirstFive) + "\"FileListFontName\"=dword:00000001\n"));
    Box.Texts.clear();
    EXPECT_FALSE(Options.LoadFromRegistry());
    ASSERT_EQ(Box.Texts.size(), 1u);
    EXPECT_EQ(Box.Texts[0], "Could not read from registry: Invalid data type for 'FileListFontName'");
}

TEST_F(OptionsTest, ReadsWhatARegistryExportHolds) {
    // Windows line ends, a byte-order mark, other case in names, an expandable string in
    // UTF-16LE continued over two lines, a REG_DWORD written as hex(4), unrelated values.
    fs::create_directories(fs::path(Path).parent_path());
    WriteFile(Path,
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n\"UseINT13\"=dword:00000000\r\n\r\n"
              "[hkey_current_user\\software\\belvane corporation\\stickmend]\r\n"
              "\"useint13\"=dword:00000001\r\n\"UseINT13EXT\"=dword:00000002\r\n"
              "\"UseINT25\"=hex(4):00,00,00,00\r\n\"EnableWinErrorMsg\"=dword:1\r\n"
              "\"EnableCache\"=dword:00000001\r\n"
              "\"FileListFontName\"=hex(2):4c,00,69,00,62,00,65,00,72,00,\\\r\n"
              "  61,00,74,00,69,00,6f,00,6e,00,00,00\r\n"
              "\"FileListFontSize\"=dword:0000000c\r\n\"FileListFontColor\"=dword:80000008\r\n"
              "; a comment\r\n\"Unrelated\"=hex:de,ad\r\n"
              "\"FileListFontHeight\"=dword:ffffffec\r\n"
              "\"FileListFontPixelsPerInch\"=dword:00000078\r\n"
              "\"LostDefaultSize\"=dword:00010000\r\n\"DeletedCharAnsi\"=\"_\"\r\n"
              "\"DeletedCharMultibyte\"=\"\xE2\x80\xA0\"\r\n"
              "\"DeletedUseMultiByte\"=dword:00000000\r\n\"FindLostFiles\"=dword:00000000\r\n");
    // The first section's UseINT13 of 0 belongs to another key and is skipped. The key's
    // lower-case section and value name still match, so UseINT13 reads 1.
    EXPECT_TRUE(Options.LoadFromRegistry());
    EXPECT_TRUE(Box.Texts.empty());
    EXPECT_TRUE(Options.UseINT13);
    EXPECT_TRUE(Options.UseINT13EXT); // any non-zero value is true
    EXPECT_FALSE(Options.UseINT25);
    EXPECT_EQ(Options.FileListFont.Name, "Liberation");
    // The size set 12 pt at the default 96 ppi; the stored height then decides, and the
    // stored pixels per inch are taken as they stand: 20 px at 120 ppi is 12 pt.
    EXPECT_EQ(Options.FileListFont.Height, -20);
    EXPECT_EQ(Options.FileListFont.PixelsPerInch, 120);
    EXPECT_EQ(Options.FileListFont.Size(), 12);
    // dword 00010000 is 0x10000, that is 65536 bytes.
    EXPECT_EQ(Options.LostDefaultSize, 65536u);
    EXPECT_EQ(Options.DeletedMarker(), "_");
    EXPECT_EQ(Options.DeletedCharMultibyte, "\xE2\x80\xA0");
    EXPECT_FALSE(Options.FindLostFiles);
}

TEST_F(OptionsTest, ContinuedHexDataEndsAtABlankLineAndStaysSoWhenSaved) {
    // Damaged continuations: a backslash before a carriage return before the continuing one,
    // then a blank line; a file ending inside continued data. The value after the blank line
    // is read, and the file written from this one is read the same way again.
    fs::create_directories(fs::path(Path).parent_path());
    const std::string Values[] = {
        "\"Unrelated\"=hex:de,\\\r\\\r\n \r\n\"LostDefaultSize\"=dword:00001000\r\n",
        "\"Unrelated\"=hex:de,\\\r\n\r\n\"LostDefaultSize\"=dword:00001000\n\"Tail\"=hex:01,\\\\\r",
    };
    for (const std::string& V : Values) {
        SCOPED_TRACE(V);
        WriteFile(Path, SettingsFile(V));
        // Uses RegistryFile directly, to check parsing and rendering without the options layer.
        RegistryFile First(Path);
        ASSERT_TRUE(First.OpenKey(TOptions::KeyPath, false));
        int32_t Size = 0;
        std::string Error;
        EXPECT_TRUE(First.ReadInteger("LostDefaultSize", Size, Error)) << Error;
        EXPECT_EQ(Size, 4096);
        // Render gives the text a save would write. Reading that text back must render
        // identically, so repeated saves leave the damaged continuation unchanged.
        const std::string Written = First.Render();
        WriteFile(Path, Written);
        RegistryFile Second(Path);
        ASSERT_TRUE(Second.OpenKey(TOptions::KeyPath, false));
        EXPECT_EQ(Second.Render(), Written);
        EXPECT_TRUE(Second.ReadInteger("LostDefaultSize", Size, Error)) << Error;
        EXPECT_EQ(Size, 4096);
    }
}

TEST_F(OptionsTest, FontNameKeepsAtMost31Bytes) {
    fs::create_directories(fs::path(Path).parent_path());
    // Bytes 1..30 are 'A' and the two-byte character takes bytes 31 and 32. Keeping 31 bytes would
    // split it, so the whole character and the rest are dropped, leaving 30.
    std::string Long = std::string(30, 'A') + "\xC3\xA9" + "tail"; // é straddles byte 31
    WriteFile(Path, SettingsFile(std::string(FirstFive) + "\"FileListFontName\"=\"" + Long + "\"\n"));
    // The result is ignored: the file ends after the name, so loading fails at the font size, but
    // the name is already read.
    Options.LoadFromRegistry();
    EXPECT_EQ(Options.FileListFont.Name, std::string(30, 'A'));
}

// The save keeps the unknown value and the foreign section. It replaces the stale string UseINT13
// with its dword form.
TEST_F(OptionsTest, SaveKeepsOtherSectionsAndValuesAndReplacesStaleOnes) {
    fs::create_directories(fs::path(Path).parent_path());
    WriteFile(Path, SettingsFile("\"Mine\"=\"keep me\"\n\"UseINT13\"=\"stale\"\n") +
                        "\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"X\"=dword:00000007\n");
    ASSERT_TRUE(Options.SaveToRegistry());
    std::string Text = test::ReadLocal(Path);
    EXPECT_NE(Text.find("\"Mine\"=\"keep me\"\n"), std::string::npos);
    EXPECT_NE(Text.find("\"UseINT13\"=dword:00000001\n"), std::string::npos);
    EXPECT_EQ(Text.find("stale"), std::string::npos);
    EXPECT_NE(Text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"X\"=dword:00000007\n"),
              std::string::npos);
    TOptions Loaded;
    Loaded.SettingsPath = Path;
    EXPECT_TRUE(Loaded.LoadFromRegistry());
    EXPECT_TRUE(Box.Texts.empty());
}

// The save writes through the link into its target and leaves the link itself in place.
TEST_F(OptionsTest, SaveThroughASymbolicLinkKeepsTheLink) {
    fs::create_directories(fs::path(Path).parent_path());
    std::string Real = Dir.File("dotfiles.reg");
    WriteFile(Real, "");
    fs::create_symlink(Real, Path);
    Options.LostDefaultSize = 4096;
    ASSERT_TRUE(Options.SaveToRegistry());
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_NE(test::ReadLocal(Real).find("\"LostDefaultSize\"=dword:00001000"), std::string::npos);
}

// A plain file where the folder should be makes the first value written, UseINT13, fail.
TEST_F(OptionsTest, FileThatCannotBeWritten) {
    // The settings folder's place is taken by a plain file.
    WriteFile(Dir.File("Belvane corporation"), "not a folder");
    EXPECT_FALSE(Options.SaveToRegistry());
    ASSERT_EQ(Box.Texts.size(), 1u);
    EXPECT_EQ(Box.Texts[0], "Could not write to registry: Failed to set data for 'UseINT13'");

    // A folder in the file's place: the rename fails, nothing is left behind.
    fs::remove(Dir.File("Belvane corporation"));
    fs::create_directories(Path);
    WriteFile(Path + "/inside", "x");
    Box.Texts.clear();
    EXPECT_FALSE(Options.SaveToRegistry());
    ASSERT_EQ(Box.Texts.size(), 1u);
    size_t Entries = 0;
    for (auto& E : fs::directory_iterator(fs::path(Path).parent_path())) {
        (void)E;
        ++Entries;
    }
    EXPECT_EQ(Entries, 1u); // only the folder itself, no temporary file
}

TEST_F(OptionsTest, CrashDuringSaveNeverLeavesAHalfWrittenFile) {
    // Two complete states A and B; a child process saves them in turn until it is killed at
    // an arbitrary moment. Whatever moment: the file reads back as A or B in full.
    TOptions A, B;
    A.SettingsPath = B.SettingsPath = Path;
    // Long strings make each save slow enough that a kill often lands in the middle of one.
    A.DeletedCharAnsi = std::string(4000, 'a'); // make each write take a while
    B.DeletedCharAnsi = std::string(4000, 'b');
    B.LostDefaultSize = 77;
    ASSERT_TRUE(A.SaveToRegistry());
    const std::string TextA = test::ReadLocal(Path);
    ASSERT_TRUE(B.SaveToRegistry());
    const std::string TextB = test::ReadLocal(Path);

    // The sleep grows from 2 ms by 1.5 ms per round, so the kills land at different points in the
    // child's save loop.
    for (int Round = 0; Round < 20; ++Round) {
        pid_t Child = fork();
        ASSERT_GE(Child, 0);
        // The child saves A and B alternately until it is killed. It never leaves the loop, so it
        // never returns into gtest.
        if (Child == 0) {
            for (int I = 0;; ++I)
                (I % 2 ? B : A).SaveToRegistry();
        }
        usleep(static_cast<useconds_t>(2000 + Round * 1500));
        kill(Child, SIGKILL);
        int Status = 0;
        // Reaps the killed child before the file is read, so no save can still be running.
        waitpid(Child, &Status, 0);
        std::string Now = test::ReadLocal(Path);
        ASSERT_TRUE(Now == TextA || Now == TextB) << "round " << Round << ": " << Now.size()
                                                  << " bytes";
    }
    // Killed saves leave their temporary files behind (evidence that the kills hit saves in
    // progress); they never take the settings' name.
    size_t Leftovers = 0;
    for (auto& E : fs::directory_iterator(fs::path(Path).parent_path()))
        Leftovers += E.path().filename() != "Stickmend.reg";
    // The count of leftover temporary files is recorded for the report, not asserted.
    RecordProperty("LeftoverTemporaryFiles", static_cast<int>(Leftovers));
    TOptions Loaded;
    Loaded.SettingsPath = Path;
    EXPECT_TRUE(Loaded.LoadFromRegistry());
    EXPECT_TRUE(Box.Texts.empty());
}

// ApplySettings copies the three switches into the legacy sector access and EnableCache into
// GlobalCacheEnabled. The recorded error mode is 1 when EnableWinErrorMsg is off and 0 when it is
// on.
TEST(OptionsEngine, ApplySettingsSetsTheSectorSwitches) {
    TOptions O;
    O.UseINT13 = false;
    O.UseINT13EXT = true;
    O.UseINT25 = false;
    O.EnableCache = true;
    O.EnableWinErrorMsg = false;
    ApplySettings(O);
    EXPECT_FALSE(Legacy::UseINT13);
    EXPECT_TRUE(Legacy::UseINT13EXT);
    EXPECT_FALSE(Legacy::UseINT25);
    EXPECT_TRUE(GlobalCacheEnabled);
    EXPECT_EQ(RecordedErrorMode(), 1u);
    O.EnableCache = false;
    O.EnableWinErrorMsg = true;
    O.UseINT13 = O.UseINT25 = true;
    ApplySettings(O);
    EXPECT_FALSE(GlobalCacheEnabled);
    EXPECT_EQ(RecordedErrorMode(), 0u);
    EXPECT_TRUE(Legacy::UseINT13 && Legacy::UseINT25);
}

// Without a set object, ActiveOptions answers with defaults, so the marker is "##".
TEST(OptionsEngine, ActiveOptionsAnswerWithDefaultsWhenNoneIsSet) {
    SetActiveOptions(nullptr);
    EXPECT_EQ(ActiveOptions().DeletedMarker(), "##");
    TOptions O;
    O.DeletedUseMultiByte = false;
    O.DeletedCharAnsi = "~";
    SetActiveOptions(&O);
    EXPECT_EQ(ActiveOptions().DeletedMarker(), "~");
    O.DeletedCharAnsi = "!"; // read at every call
    EXPECT_EQ(ActiveOptions().DeletedMarker(), "!");
    SetActiveOptions(nullptr);
    EXPECT_EQ(ActiveOptions().DeletedMarker(), "##");
}

// Parsing skips leading whitespace and takes an optional sign and a 0x, 0X or $ hex prefix. It
// stops at the first character that is not a digit and wraps modulo 2^32: 4294967296 gives 0, -1
// gives 0xFFFFFFFF, and $123456789 keeps its low 32 bits. A prefix or sign with no digit right
// after it gives 0.
TEST(NumberText, DefaultSizeConversion) {
    struct {
        const char* Text;
        uint32_t Value;
    } Cases[] = {
        {"abc", 0},          {"12k", 12},         {"$100", 256},        {"", 0},
        {"   42", 42},       {"\t7", 7},          {"+15", 15},          {"-1", 0xFFFFFFFFu},
        {"0x1F", 31},        {"0X1f", 31},        {"-0x10", 0xFFFFFFF0u}, {"0x", 0},
        {"$", 0},            {"$ff ", 255},       {"0xg", 0},           {"1474560", 1474560},
        {"4294967295", 0xFFFFFFFFu}, {"4294967296", 0}, {"4294967297", 1},
        {"99999999999", static_cast<uint32_t>(99999999999ULL)},
        {"$123456789", 0x23456789u}, {"- 5", 0}, {"1 2", 1}, {"007", 7},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TextToUInt32(C.Text), C.Value) << "'" << C.Text << "'";
}

// Height is the negative pixel size: 12 pt at 96 ppi is 12 × 96 / 72 = 16 px, stored as −16.
// MulDiv rounds halves away from zero, so 5 / 2 gives 3 and −5 / 2 gives −3, and a zero divisor
// gives −1.
TEST(FontRecordTest, SizeAndHeightFollowEachOther) {
    FontRecord F;
    EXPECT_EQ(F.Height, -11); // 8 pt at 96 ppi
    F.SetSize(12);
    EXPECT_EQ(F.Height, -16);
    EXPECT_EQ(F.Size(), 12);
    F.PixelsPerInch = 0; // cannot scale: measured as at 96 ppi
    EXPECT_EQ(F.Size(), 12);
    EXPECT_EQ(MulDiv(-11, 72, 96), -8);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}
