/*
 * Checks how the build environment is derived from the bundled executables, the sandbox variable
 * and the App Store flag, and when that allows local mode. Most cases pass a fake system and a
 * temporary bundle to compute(), so they don't depend on the machine. The last test covers the
 * shared instance behind current().
 */
#include "app/BuildEnvironment.h"
#include "app/ProcessingMode.h"
#include "platform/BundleInfo.h"
#include "support/FakeSystemInfo.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace voxlet;

namespace {

// A bundle whose runtimes folder holds the named executables.
struct RuntimesBundle {
    // Deletes the folder when the struct goes away, and bundle holds only its path, so both have
    // to live together for as long as compute() needs them.
    QTemporaryDir dir;
    std::unique_ptr<platform::StaticBundleInfo> bundle;

    explicit RuntimesBundle(const QStringList& executables) {
        for (const QString& name : executables) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            // A newly created file has no execute permission on Unix, so it is added explicitly to
            // make the stub a runnable script.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        bundle = std::make_unique<platform::StaticBundleInfo>(
            QJsonObject{{QStringLiteral("VoxletRuntimesDir"), dir.path()}});
    }
};

} // namespace

// Local mode needs one whisper executable and one llama executable, in either the server or the
// cli form. Two whisper files don't make up for a missing llama one, so the rule isn't a count of
// files.
TEST(BuildEnvironment, RuntimesNeedOneOfEachPair) {
    const std::pair<QStringList, bool> cases[] = {
        {{"whisper-server", "llama-server"}, true},
        {{"whisper-cli", "llama-server"}, true},
        {{"whisper-server", "llama-cli"}, true},
        {{"whisper-cli", "llama-cli"}, true},
        {{"whisper-server", "whisper-cli"}, false},
        {{"llama-server"}, false},
        {{}, false},
    };
    test::FakeSystemInfo system;
    for (const auto& [executables, bundled] : cases) {
        RuntimesBundle runtimes(executables);
        const auto environment = BuildEnvironment::compute(system, *runtimes.bundle, false);
        EXPECT_EQ(environment.localRuntimesBundled, bundled) << executables.join(',').toStdString();
        // The system has no sandbox variable and the App Store flag is false, so here the runtimes
        // alone decide.
        EXPECT_EQ(isLocalModePossible(environment), bundled);
    }
}

TEST(BuildEnvironment, SandboxAndAppStoreGateLocalMode) {
    RuntimesBundle runtimes({"whisper-server", "llama-server"});
    const struct {
        // No value leaves the variable unset, which is different from setting it to an empty
        // string; both must count as not sandboxed.
        std::optional<QString> container;
        bool appStore;
        bool sandboxed;
        bool localPossible;
    } cases[] = {
        {std::nullopt, false, false, true},
        {QString(), false, false, true}, // set but empty: not sandboxed
        {QStringLiteral("dev.corvandi.voxlet"), false, true, false},
        {std::nullopt, true, false, false},
    };
    for (const auto& c : cases) {
        test::FakeSystemInfo system;
        if (c.container)
            system.environment.insert(QStringLiteral("APP_SANDBOX_CONTAINER_ID"), *c.container);
        const auto environment = BuildEnvironment::compute(system, *runtimes.bundle, c.appStore);
        // The runtimes are present in each row, so the third member stays true and a refused local
        // mode can come only from the sandbox or the App Store flag.
        EXPECT_EQ(environment, (BuildEnvironment{c.appStore, c.sandboxed, true}));
        EXPECT_EQ(isLocalModePossible(environment), c.localPossible);
    }
}

TEST(BuildEnvironment, CurrentIsComputedOnceForAllThreads) {
    EXPECT_FALSE(BuildEnvironment::isAppStoreBuild());
    // Sized up front so that each thread writes only its own element; no lock is needed and
    // nothing reallocates. The pointers are read after the joins, and equal addresses show that
    // the threads share one instance.
    std::vector<const BuildEnvironment*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &BuildEnvironment::current(); });
    for (auto& t : threads)
        t.join();
    for (const BuildEnvironment* environment : seen)
        EXPECT_EQ(environment, &BuildEnvironment::current());
    EXPECT_FALSE(BuildEnvironment::current().isCompiledForAppStore);
}
