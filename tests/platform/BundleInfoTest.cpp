/*
 * Checks that a bundle built from a JSON object answers value, executable and model lookups, and
 * that the process-wide bundle stays fixed once it has been read. The lookup tests create real
 * files in a temporary folder, hand that folder over as VoxletRuntimesDir and compare the paths
 * that come back. Refused names give nullopt, as absent values do. The last test works on state
 * shared by the whole process, so it checks identity and refusal and assumes no particular
 * contents.
 */
#include "platform/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxlet::platform;

TEST(StaticBundleInfo, ReadsItsValuesAndTreatsEmptyAsAbsent) {
    const StaticBundleInfo bundle(QJsonObject{
        {"CFBundleIdentifier", "dev.corvandi.voxlet"},
        {"CFBundleShortVersionString", "1.2.3"},
        {"CFBundleVersion", "45"},
        {"VoxletAuthBaseURL", "http://127.0.0.1:1234/"},
        {"VoxletSupportEmail", ""},
    });
    EXPECT_EQ(bundle.identifier(), QStringLiteral("dev.corvandi.voxlet"));
    EXPECT_EQ(bundle.shortVersion(), QStringLiteral("1.2.3"));
    EXPECT_EQ(bundle.buildVersion(), QStringLiteral("45"));
    EXPECT_EQ(bundle.infoValue("VoxletAuthBaseURL"), QStringLiteral("http://127.0.0.1:1234/"));
    // This key is present with an empty string, the next one is not in the object at all; both
    // must give nullopt, so a caller needs only one check.
    EXPECT_EQ(bundle.infoValue("VoxletSupportEmail"), std::nullopt);
    EXPECT_EQ(bundle.infoValue("VoxletModelHost"), std::nullopt);
    EXPECT_EQ(StaticBundleInfo(QJsonObject{}).identifier(), std::nullopt);
}

TEST(StaticBundleInfo, FindsOnlyRunnableAuxiliaryExecutablesInItsRuntimesFolder) {
    QTemporaryDir dir;
    auto makeFile = [&](const QString& name, bool executable) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // Both files get the same read and write bits, so the owner's execute bit is the one
        // difference that decides whether a file is found.
        auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            permissions |= QFileDevice::ExeOwner;
        file.setPermissions(permissions);
    };
    makeFile(QStringLiteral("whisper-server"), true);
    makeFile(QStringLiteral("plain-file"), false);
    QFile::link(dir.filePath(QStringLiteral("whisper-server")),
                dir.filePath(QStringLiteral("link")));

    const StaticBundleInfo bundle(QJsonObject{{"VoxletRuntimesDir", dir.path()}});
    // A link to a runnable file counts as runnable. The name with "../" must be refused for
    // leaving the folder, and the empty name because it would stand for the folder itself.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("whisper-server"), true},     {QStringLiteral("link"), true},
        {QStringLiteral("plain-file"), false},        {QStringLiteral("missing"), false},
        {QStringLiteral("../whisper-server"), false}, {QString(), false},
    };
    for (const auto& [name, found] : cases) {
        const auto path = bundle.pathForAuxiliaryExecutable(name);
        EXPECT_EQ(path.has_value(), found) << name.toStdString();
        if (found) {
            EXPECT_TRUE(path->startsWith(dir.path()));
        }
    }
}

TEST(StaticBundleInfo, FindsShippedModelsOnlyInsideItsModelsFolder) {
    QTemporaryDir dir;
    // Opening a file for writing does not create its parent folders, so they must exist first.
    QDir(dir.path()).mkpath("runtimes/models/whisper");
    QFile model(dir.filePath("runtimes/models/whisper/tiny.bin"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    // Placed beside runtimes so that "../../secret.bin", taken from runtimes/models, leads to a
    // file that exists: the refusal below then comes from where it lies, not from its absence.
    QFile outside(dir.filePath("secret.bin"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    const StaticBundleInfo bundle(QJsonObject{{"VoxletRuntimesDir", dir.filePath("runtimes")}});
    EXPECT_EQ(bundle.pathForBundledModel("whisper/tiny.bin"), model.fileName());
    // The doubled slash names the existing tiny.bin in an irregular spelling, and "whisper" is an
    // existing folder; both are refused like the paths that lead outside.
    for (const char* refused : {"whisper/missing.bin", "../../secret.bin", "whisper//tiny.bin",
                                "/etc/passwd", "", "whisper"})
        EXPECT_EQ(bundle.pathForBundledModel(QString::fromUtf8(refused)), std::nullopt) << refused;
}

TEST(BundleInfo, TheMainBundleCannotBeReplacedOnceRead) {
    // This read must come before the installs: it settles which bundle is the main one, and the
    // reference lets the test compare addresses afterwards.
    const BundleInfo& before = BundleInfo::main();
    QJsonObject info;
    info.insert("CFBundleIdentifier", "dev.example.late");
    EXPECT_FALSE(BundleInfo::installMain(std::make_shared<StaticBundleInfo>(info)));
    EXPECT_FALSE(BundleInfo::installMain(nullptr));
    EXPECT_EQ(&BundleInfo::main(), &before);
    EXPECT_NE(BundleInfo::main().identifier(), QStringLiteral("dev.example.late"));
}
