/*
 * Checks the logging helpers: which subsystem and category each logger carries, which messages are
 * written and at what level, and that lines from several threads all arrive. Output is read back
 * through a LogCapture, which has to exist before the messages are logged.
 */
#include "app/Log.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace voxlet;
using platform::LogLevel;

// A test executable has no app bundle around it to supply an identifier, so each logger must
// report the fallback, along with its own category.
TEST(LogHelpers, BareExecutableUsesTheFallbackSubsystemForEveryCategory) {
    EXPECT_EQ(Logger::subsystem(), QStringLiteral("dev.corvandi.Voxlet"));
    const std::vector<std::pair<const platform::OsLogger*, const char*>> loggers = {
        {&Logger::api(), "API"},
        {&Logger::auth(), "Auth"},
        {&Logger::hotKey(), "HotKey"},
        {&Logger::ui(), "UI"},
        {&Logger::general(), "General"},
        {&Logger::textInsertion(), "TextInsertion"},
        {&Logger::permissions(), "Permissions"},
    };
    for (const auto& [logger, category] : loggers) {
        EXPECT_EQ(logger->subsystem(), QStringLiteral("dev.corvandi.Voxlet"));
        EXPECT_EQ(logger->category(), QString::fromUtf8(category));
    }
}

TEST(LogHelpers, WritesWholePublicTextAtItsLevelAndSkipsDisabledDebug) {
    Logger::api(); // categories exist before the rules change
    // With private text hidden, finding the messages whole in the capture shows that the helpers
    // log them as public.
    platform::Log::setPrivateRevealed(false);
    test::LogCapture capture;
    logDebug(QStringLiteral("not written"), Logger::api());
    logInfo(QStringLiteral("AudioRecorder: already recording"), Logger::general());
    logError(QStringLiteral("Dictation telemetry sent | status=500"), Logger::api());
    // An empty message must still produce an entry and not be dropped; it is entries[2] below.
    logInfo(QString(), Logger::ui());

    // Turns on debug output for the API category alone. The same kind of call was skipped a few
    // lines earlier, so the rule is what makes the difference.
    QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.API.debug=true"));
    logDebug(QStringLiteral("now written"), Logger::api());
    // Filter rules are global to the process, so the debug rule is removed again before later
    // tests run.
    QLoggingCategory::setFilterRules(QString());
    platform::Log::setPrivateRevealed(true);

    const auto entries = capture.entries();
    // Five calls, four entries: the first debug message is missing. Asserted because the checks
    // below index up to 3.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].level, LogLevel::Info);
    EXPECT_EQ(entries[0].category, QStringLiteral("General"));
    EXPECT_EQ(entries[0].text(), QStringLiteral("AudioRecorder: already recording"));
    EXPECT_EQ(entries[1].level, LogLevel::Error);
    EXPECT_EQ(entries[1].text(), QStringLiteral("Dictation telemetry sent | status=500"));
    EXPECT_EQ(entries[2].category, QStringLiteral("UI"));
    EXPECT_EQ(entries[2].text(), QString());
    EXPECT_EQ(entries[3].level, LogLevel::Debug);
    EXPECT_EQ(entries[3].text(), QStringLiteral("now written"));
}

TEST(LogHelpers, SafeFromManyThreadsAtFirstUse) {
    test::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // 8 threads with 50 lines each give the 400 expected below, so a single lost or
            // duplicated line changes the count. The order between threads isn't checked.
            for (int i = 0; i < 50; ++i)
                logInfo(QStringLiteral("thread %1 line %2").arg(t).arg(i), Logger::permissions());
        });
    // All threads must have finished before the capture is counted, or lines could still be on
    // their way.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(capture.texts(QStringLiteral("Permissions")).size(), 400);
}
