#include "sector/ReadErrorDetail.h"
#include "sector/ReadErrorPrompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stickmend;

namespace {

ReadErrorPrompt Make(uint32_t Sector, uint32_t Count, std::string Source, std::string Reason, unsigned Error) {
    ReadErrorPrompt P;
    P.Sector = Sector;
    P.Count = Count;
    P.Source = std::move(Source);
    P.Reason = std::move(Reason);
    P.Error = Error;
    return P;
}

} // namespace

// A front end shows the prompt in its own words from the parts it reads back: every part
// must come back as it went in, also where a path holds the prompt's own punctuation.
TEST(ReadErrorPrompt, TextReadsBackIntoItsParts) {
    const std::vector<ReadErrorPrompt> Cases = {
        Make(2048, 1, "'/dev/sdb'", "Input/output error", 5),
        Make(150, 200, "'card.img'", "No medium found", 123),
        Make(0, 65535, "drive 129", "Input/output error", 5),
        Make(4294967295u, 2, "'/tmp/a: b (error 7).img'", "Input/output error", 5),
        Make(7, 1, "'/media/\xE5\x20odd'", "Unknown error 999", 999),
    };
    for (const ReadErrorPrompt& In : Cases) {
        ReadErrorPrompt Out;
        ASSERT_TRUE(ReadErrorPrompt::Parse(In.Text(), Out)) << In.Text();
        EXPECT_EQ(In.Sector, Out.Sector) << In.Text();
        EXPECT_EQ(In.Count, Out.Count) << In.Text();
        EXPECT_EQ(In.Source, Out.Source) << In.Text();
        EXPECT_EQ(In.Reason, Out.Reason) << In.Text();
        EXPECT_EQ(In.Error, Out.Error) << In.Text();
    }
    EXPECT_EQ("Cannot read sector 150 (or one of the 199 after it) of 'card.img': No medium found "
              "(error 123).\r\n\r\nAbort, retry or ignore?",
              Cases[1].Text());
}

// The report line of the CLI and the save summary: the sector, the source and the reason.
TEST(ReadErrorPrompt, DetailLineNamesSectorSourceAndReason) {
    EXPECT_EQ("cannot read sector 2048 (or one of the 7 after it) of '/dev/sdb': Input/output error",
              ReadErrorDetail(Make(2048, 8, "'/dev/sdb'", "Input/output error", 5).Text()));
    EXPECT_EQ("cannot read sector 9 of 'short.img': Input/output error",
              ReadErrorDetail(Make(9, 1, "'short.img'", "Input/output error", 5).Text()));
}

// Other texts, and damaged prompts, are not taken for one.
TEST(ReadErrorPrompt, OtherTextsAreNotPrompts) {
    const std::string Good = Make(9, 1, "'x.img'", "Input/output error", 5).Text();
    const std::vector<std::string> Texts = {
        "",
        "Cannot write file: /t/A.TXT!",
        Good.substr(0, Good.size() - 1),                                   // question cut
        "Cannot read sector of 'x.img': Input/output error (error 5).\r\n\r\nAbort, retry or ignore?",
        "Cannot read sector 99999999999 of 'x.img': E (error 5).\r\n\r\nAbort, retry or ignore?",
        "Cannot read sector 9 (or one of the after it) of 'x.img': E (error 5).\r\n\r\nAbort, retry or ignore?",
        "Cannot read sector 9 of 'x.img': E (error five).\r\n\r\nAbort, retry or ignore?",
        "Cannot read sector 9 of 'x.img' (error 5).\r\n\r\nAbort, retry or ignore?",
        "Cannot read sector 9 of : E (error 5).\r\n\r\nAbort, retry or ignore?",
    };
    for (const std::string& Text : Texts) {
        ReadErrorPrompt Out = Make(1, 1, "kept", "kept", 1);
        EXPECT_FALSE(ReadErrorPrompt::Parse(Text, Out)) << Text;
        EXPECT_EQ("kept", Out.Source) << Text;
        EXPECT_EQ("", ReadErrorDetail(Text)) << Text;
    }
}
