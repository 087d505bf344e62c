/*
 * Checks what a logger records and how it is shown. Arguments are private unless wrapped in
 * logPublic, and debug messages need a logging rule. Both tests change process-wide settings and
 * put them back, since later tests share them.
 */
#include "platform/Log.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace voxlet;
using namespace voxlet::platform;

TEST(OsLogger, PrivateArgumentsAreRedactedUnlessRevealed) {
    test::LogCapture capture;
    OsLogger logger(QStringLiteral("dev.test"), QStringLiteral("Service"));
    logger.info("Refine failed | status={} body={}", logPublic(500), QStringLiteral("secret"));

    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].category, QStringLiteral("Service"));
    EXPECT_EQ(entries[0].level, LogLevel::Info);
    // The entry holds the real value; hiding happens when text() builds the line, which is why the
    // same entry reads differently after the switch below.
    EXPECT_EQ(entries[0].arguments[1].value, QStringLiteral("secret"));
    EXPECT_EQ(entries[0].text(), QStringLiteral("Refine failed | status=500 body=secret"));

    Log::setPrivateRevealed(false);
    EXPECT_EQ(entries[0].text(), QStringLiteral("Refine failed | status=500 body=<private>"));
    Log::setPrivateRevealed(true);
}

TEST(OsLogger, DebugIsOffUnlessEnabledByRules) {
    test::LogCapture capture;
    OsLogger logger(QStringLiteral("dev.test"), QStringLiteral("Quiet"));
    logger.debug("hidden {}", 1);
    EXPECT_TRUE(capture.entries().isEmpty());

    // The rule names subsystem and category joined by a dot, and takes effect on the logger that
    // already exists.
    QLoggingCategory::setFilterRules(QStringLiteral("dev.test.Quiet.debug=true"));
    logger.debug("shown {}", logPublic(2));
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(capture.texts().size(), 1);
    EXPECT_EQ(capture.texts()[0], QStringLiteral("shown 2"));
}
