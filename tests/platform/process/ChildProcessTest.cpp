/*
 * Runs small system programs through ChildProcess and checks what a caller sees of them: the
 * redirected files, the exit status or signal number, and the reason when a launch fails. Each
 * test follows the same order: fill a spec, create the child, run launch() to its end, then run
 * exited() before reading terminationStatus().
 */
#include "platform/process/ChildProcess.h"

#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxlet::platform;
namespace test = voxlet::test;

namespace {

TEST(ChildProcessTest, FeedsItsInputAndWritesItsOutputToFiles) {
    QTemporaryDir dir;
    ChildProcessSpec spec;
    spec.executablePath = "/bin/sh";
    // cat ends only at end of input, so the shell exits only if standard input is closed after the
    // given bytes.
    spec.arguments = {"-c", "cat; echo \"$CHILD_VALUE\" >&2"};
    spec.environment = {{"CHILD_VALUE", "set"}};
    spec.standardOutputFile = dir.filePath("out");
    spec.standardErrorFile = dir.filePath("err");
    spec.standardInput = QByteArray("given bytes");
    auto child = ChildProcess::create(spec);
    // Starts at a value other than the expected 0, so the wait below passes only once the handler
    // has run.
    int reported = -1;
    child->setTerminationHandler([&reported](int status) { reported = status; });
    ASSERT_EQ(test::runTask(child->launch()), std::nullopt);
    EXPECT_GT(child->processId(), 0);
    test::runTask(child->exited());
    EXPECT_EQ(child->terminationStatus(), 0);
    // The handler may run after exited() has completed, hence a wait instead of a plain check.
    EXPECT_TRUE(test::waitUntil([&reported] { return reported == 0; }));
    QFile out(dir.filePath("out"));
    QFile err(dir.filePath("err"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly) && err.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "given bytes");
    EXPECT_EQ(err.readAll(), "set\n");
}

TEST(ChildProcessTest, ASignalledChildReportsTheSignalNumber) {
    ChildProcessSpec spec;
    spec.executablePath = "/bin/sleep";
    spec.arguments = {"30"};
    auto child = ChildProcess::create(spec);
    ASSERT_EQ(test::runTask(child->launch()), std::nullopt);
    EXPECT_TRUE(child->isRunning());
    child->terminate();
    test::runTask(child->exited());
    EXPECT_FALSE(child->isRunning());
    // 15 is SIGTERM and 9, below, is SIGKILL; sleep handles neither, so the signal itself ends it.
    EXPECT_EQ(child->terminationStatus(), 15);

    auto killed = ChildProcess::create(spec);
    ASSERT_EQ(test::runTask(killed->launch()), std::nullopt);
    killed->kill();
    test::runTask(killed->exited());
    EXPECT_EQ(killed->terminationStatus(), 9);
}

TEST(ChildProcessTest, AProgramThatCannotStartSaysWhy) {
    ChildProcessSpec spec;
    spec.executablePath = "/nonexistent/runtime";
    auto child = ChildProcess::create(spec);
    const std::optional<QString> reason = test::runTask(child->launch());
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->isEmpty());
    // exited() has to complete for a child that never ran too, or code awaiting it would hang.
    test::runTask(child->exited());
}

} // namespace
