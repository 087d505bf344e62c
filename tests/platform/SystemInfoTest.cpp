/*
 * Checks how a version is read from a kernel release text and that the live system information
 * agrees with the running process. Live values differ between machines, so most are checked for
 * plausibility and not for exact contents.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace voxlet::platform;

TEST(OperatingSystemVersion, ReadsTheLeadingVersionOfAReleaseText) {
    // Reading stops at the first part that is not a number: "4.19-rc3" has patch 0, not 3. A
    // fourth number is ignored, parts left out count as 0, and a text without a leading number
    // gives all zeros.
    const std::pair<QString, OperatingSystemVersion> cases[] = {
        {QStringLiteral("6.1.0-18-amd64"), {6, 1, 0}},
        {QStringLiteral("5.15.153.1-microsoft-standard-WSL2"), {5, 15, 153}},
        {QStringLiteral("6.8"), {6, 8, 0}},
        {QStringLiteral("6"), {6, 0, 0}},
        {QStringLiteral("4.19-rc3"), {4, 19, 0}},
        {QStringLiteral(""), {0, 0, 0}},
        {QStringLiteral("unknown"), {0, 0, 0}},
    };
    for (const auto& [release, version] : cases)
        EXPECT_EQ(OperatingSystemVersion::fromReleaseText(release), version)
            << release.toStdString();
    EXPECT_EQ((OperatingSystemVersion{14, 2, 1}).toString(), QStringLiteral("14.2.1"));
}

TEST(LiveSystemInfo, ReportsThisProcessAndMachine) {
    const SystemInfo& info = SystemInfo::live();
    EXPECT_EQ(info.processId(), qint64(::getpid()));
    // A variable set to nothing must stay distinct from one that is not set: the first gives an
    // empty string, the second no value.
    qputenv("VOXLET_TEST_SET", "");
    EXPECT_EQ(info.environmentValue(QStringLiteral("VOXLET_TEST_SET")), QString());
    qunsetenv("VOXLET_TEST_SET");
    EXPECT_EQ(info.environmentValue(QStringLiteral("VOXLET_TEST_SET")), std::nullopt);
    const auto first = info.uptime();
    EXPECT_GT(first.count(), 0);
    // Equality is allowed because two quick readings may coincide.
    EXPECT_GE(info.uptime(), first);
    EXPECT_GT(info.operatingSystemVersion().major, 0);
    // A machine may report no model; a reported one must be trimmed and not empty.
    if (const auto model = info.hardwareModel()) {
        EXPECT_FALSE(model->isEmpty());
        EXPECT_EQ(*model, model->trimmed());
    }
    EXPECT_FALSE(info.temporaryDirectory().isEmpty());
    EXPECT_FALSE(info.cacheDirectory().isEmpty());
    EXPECT_FALSE(info.applicationSupportDirectory().isEmpty());
}
