/*
 * Pins down the plain values of local processing: error descriptions, record comparison, JSON
 * conversion and text trimming. No process, server or fixture is involved; each test feeds
 * literals in and compares exact results. The runtime tests see the same rules from outside, in
 * the previews and descriptions of failed commands.
 */
#include "local/LocalProcessingRecords.h"
#include "local/LocalProcessingError.h"
#include "local/TextTrimming.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace voxlet;
using E = LocalProcessingError;

TEST(LocalProcessingErrorTest, DescribesEveryCase) {
    // Seconds are cut, not rounded, so 12.7 reads as 12s. Standard error takes precedence over
    // standard output, and an empty string counts as absent: with "" and "out" the text ends in
    // "output: out", and with "err" and "out" only the stderr part appears.
    const std::pair<E::Case, QString> cases[] = {
        {E::ExecutableNotFound{"Local Whisper", "/opt/w"},
         "Local Whisper runtime not found at /opt/w. Verify your local runtime path in settings "
         "and try again."},
        {E::CommandLaunchFailed{"Local LLM", "llama-cli -m x", "denied"},
         "Local LLM failed to start. Command: llama-cli -m x. Reason: denied"},
        {E::CommandTimedOut{"Local LLM", "c", 12.7, std::nullopt},
         "Local LLM timed out after 12s. Command: c."},
        {E::CommandTimedOut{"Local LLM", "c", 2, QString("boom")},
         "Local LLM timed out after 2s. Command: c. stderr: boom"},
        {E::CommandFailed{"Local Whisper", "c", 1, QString(""), QString("out")},
         "Local Whisper failed with exit code 1. Command: c. output: out"},
        {E::CommandFailed{"Local Whisper", "c", 1, QString("err"), QString("out")},
         "Local Whisper failed with exit code 1. Command: c. stderr: err"},
        {E::CommandFailed{"Local Whisper", "c", -2, std::nullopt, QString("")},
         "Local Whisper failed with exit code -2. Command: c."},
        {E::InvalidResponse{"Local Whisper", "No transcript.", QString("")},
         "Local Whisper returned an invalid response. No transcript."},
        {E::InvalidResponse{"Local Whisper", "No transcript.", QString("{}")},
         "Local Whisper returned an invalid response. No transcript. output: {}"},
        {E::ServerStartFailed{"Whisper Server", "port busy"},
         "Whisper Server server failed to start. port busy"},
        {E::ServerNotReady{"LLM Server", 8081},
         "LLM Server server did not become ready on port 8081 within the timeout period."},
        {E::ServerRequestFailed{"LLM Server", 500, "oops"},
         "LLM Server server request failed (HTTP 500). oops"},
        {E::UnavailableInThisBuild{},
         "On-device processing isn't available in this version of nuvolet."},
    };
    for (const auto& [kind, text] : cases) {
        const LocalProcessingError error(kind);
        EXPECT_EQ(error.description(), text);
        // what() has to give the same text in UTF-8, so code that catches a plain std::exception
        // loses nothing.
        EXPECT_EQ(QString::fromUtf8(error.what()), text);
    }
}

TEST(LocalProcessingRecordsTest, ServerConfigurationsCompareArgumentsInOrder) {
    LocalServerConfiguration a{"Whisper Server", "/w", "/m.bin", 8178, "127.0.0.1", {"-t", "4"}};
    LocalServerConfiguration b = a;
    EXPECT_EQ(a, b);
    // The same two strings in another order make a different configuration, because a flag must
    // come before its value.
    b.additionalArguments = {"4", "-t"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.baseURL(), "http://127.0.0.1:8178");
}

TEST(LocalProcessingRecordsTest, SmartRepliesDecodeWithAnOptionalAction) {
    // Text that is not a JSON object turns into an empty object here, without an error from the
    // parser.
    const auto decode = [](const char* text) {
        return LocalSmartRefinementResponse::fromJson(QJsonDocument::fromJson(text).object());
    };
    // Unknown keys are ignored, and an absent action is as valid as a null one.
    EXPECT_EQ(decode(R"({"type":"text","result":"Hi","extra":1})"),
              (LocalSmartRefinementResponse{"text", std::nullopt, "Hi"}));
    EXPECT_EQ(decode(R"({"type":"command","action":null,"result":"x"})")->action, std::nullopt);
    EXPECT_EQ(decode(R"({"type":"command","action":"undo","result":"x"})")->action, "undo");
    // A reply without a result, or with a type that is not a string, is rejected as a whole
    // instead of being filled with defaults.
    EXPECT_EQ(decode(R"({"type":"text"})"), std::nullopt);
    EXPECT_EQ(decode(R"({"type":1,"result":"x"})"), std::nullopt);
    // An absent action is left out of the JSON, not written as null.
    EXPECT_EQ(LocalSmartRefinementResponse({"text", std::nullopt, "Hi"}).toJson(),
              QJsonDocument::fromJson(R"({"type":"text","result":"Hi"})").object());
    // Names are matched with their exact case.
    EXPECT_EQ(localPromptFormatFromString("Llama3"), std::nullopt);
    EXPECT_EQ(localPromptFormatFromString("phi3"), LocalPromptFormat::phi3);
}

TEST(TextTrimmingTest, TrimsAndPreviews) {
    // Unicode blanks such as the next-line character, the line separator and the no-break space
    // are trimmed too, while the blank inside the text stays.
    EXPECT_EQ(trimmedNonEmpty(QString::fromUtf8(" \t\u0085\u2028 a b \n\u00A0")), "a b");
    // Text made only of blanks gives nullopt, whereas the preview of an empty string below is an
    // empty string.
    EXPECT_EQ(trimmedNonEmpty(" \r\n "), std::nullopt);
    EXPECT_EQ(commandOutputPreview(" line one\nline two\r\n"), "line one line two");
    EXPECT_EQ(commandOutputPreview(""), "");
    const QString longText = QString("ab\n").repeated(100); // 300 characters
    const QString preview = commandOutputPreview(longText);
    // The cut keeps 240 characters and the ellipsis makes 241. Character 240 is a newline turned
    // into a blank, and it stays, since trimming it after the cut would give 240.
    EXPECT_EQ(preview.size(), 241);
    EXPECT_TRUE(preview.endsWith(QChar(0x2026)));
}
