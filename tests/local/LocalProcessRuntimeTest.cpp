/*
 * Runs real /bin/sh children through LocalProcessRuntime and checks the output, the errors, the
 * log lines and the clean-up of the work folder. shell() builds a command and run() hands it to
 * the runtime; the test then waits for the result with runTask or for the expected error with
 * localErrorOf. Timings are measured around the whole run, so their bounds leave room for starting
 * and stopping the process. The last test needs no process and covers only how a command is turned
 * into text.
 */
#include "local/LocalProcessRuntime.h"

#include "LocalTestSupport.h"
#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace voxlet;
using E = LocalProcessingError;

namespace {

// folder comes before runtime because the runtime's initialiser reads the work folder from it.
class LocalProcessRuntimeTest : public ::testing::Test {
protected:
    // The whole script is a single argument after -c, so pipes, redirections and variables are
    // handled by the shell. The limit is in seconds, whereas runTask takes milliseconds.
    LocalRuntimeCommand shell(const QString& script, double timeoutSeconds = 10) const {
        LocalRuntimeCommand command;
        command.taskLabel = QStringLiteral("Local LLM");
        command.executablePath = QStringLiteral("/bin/sh");
        command.arguments = {QStringLiteral("-c"), script};
        command.timeoutSeconds = timeoutSeconds;
        return command;
    }
    QCoro::Task<LocalRuntimeCommandResult> run(LocalRuntimeCommand command) {
        return runtime.run(std::move(command));
    }

    test::LocalRuntimeFolder folder;
    LocalProcessRuntime runtime{folder.workFolder()};
    test::LogCapture logs;
};

TEST_F(LocalProcessRuntimeTest, ReturnsBothOutputsAndLeavesNoCaptureFile) {
    // read finds no input and leaves the variable empty, which prints "[]". A child that inherited
    // an open terminal would wait here until the limit.
    LocalRuntimeCommand command = shell(QStringLiteral("pwd; echo \"$VOXLET_X\"; read line; "
                                                       "echo \"[$line]\"; echo warn >&2"));
    command.environment.insert(QStringLiteral("VOXLET_X"), QStringLiteral("from command"));
    command.workingDirectoryURL = QUrl::fromLocalFile(folder.modelsPath());
    const LocalRuntimeCommandResult result = test::runTask(run(command), 10000);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, folder.modelsPath() + "\nfrom command\n[]\n");
    EXPECT_EQ(result.standardError, "warn\n");
    EXPECT_TRUE(folder.workFiles().isEmpty()) << folder.workFiles().join(u' ').toStdString();
    const QStringList texts = logs.texts(QStringLiteral("LocalProcessRuntime"));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "Running local command [Local LLM] " + command.displayString());
    EXPECT_TRUE(texts[1].startsWith("Local command completed [Local LLM] duration_ms="));
    // The log gives sizes, not the text itself. The 5 counts "warn" and its newline.
    EXPECT_TRUE(texts[1].endsWith(" out_chars=" + QString::number(result.standardOutput.size()) +
                                  " err_chars=5"));
}

// Ten million bytes is far more than a pipe holds, so output must be taken up while the child is
// still writing. tr turns the zero bytes into the letter a, one byte per character, so the
// character count equals the byte count.
TEST_F(LocalProcessRuntimeTest, KeepsTenMegabytesOfOutput) {
    const LocalRuntimeCommandResult result =
        test::runTask(run(shell(QStringLiteral("head -c 10000000 /dev/zero | tr '\\0' a"))), 20000);
    EXPECT_EQ(result.standardOutput.size(), 10000000);
}

TEST_F(LocalProcessRuntimeTest, ANonZeroExitCarriesPreviews) {
    // A stream with nothing to show gives nullopt, not an empty string.
    struct Case {
        const char* script;
        int code;
        std::optional<QString> stderrPreview;
        std::optional<QString> stdoutPreview;
    };
    const QString longError = QString(299, u'e');
    // In the second case the inner newline becomes a blank and the trailing one is dropped, giving
    // "a b". The third writes 150 letters, a newline and 149 letters; the preview keeps 150 + 1 +
    // 89 = 240 characters and adds an ellipsis. The fourth writes bytes that are not valid UTF-8,
    // so there is no preview.
    const Case cases[] = {
        {"exit 1", 1, std::nullopt, std::nullopt},
        {"printf 'a\\nb\\r\\n' >&2; echo out; exit 3", 3, QString("a b"), QString("out")},
        {"head -c 150 /dev/zero | tr '\\0' e >&2; echo >&2; head -c 149 /dev/zero | tr '\\0' e >&2;"
         " exit 2",
         2, QString(150, u'e') + ' ' + QString(89, u'e') + QStringLiteral("…"), std::nullopt},
        {"printf '\\377\\376' >&2; exit 4", 4, std::nullopt, std::nullopt},
        // A signalled child reports the signal number.
        {"kill -TERM $$", 15, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Cleared for each case so that last() below can only find a line from the current run.
        logs.clear();
        const E error = test::localErrorOf(run(shell(QString::fromUtf8(c.script))));
        const auto* failed = std::get_if<E::CommandFailed>(&error.kind());
        ASSERT_NE(failed, nullptr) << error.description().toStdString();
        EXPECT_EQ(failed->exitCode, c.code);
        EXPECT_EQ(failed->stderrPreview, c.stderrPreview);
        EXPECT_EQ(failed->stdoutPreview, c.stdoutPreview);
        EXPECT_EQ(logs.texts(QStringLiteral("LocalProcessRuntime")).last(),
                  QStringLiteral("Local command failed [Local LLM] code=%1 stderr=%2")
                      .arg(c.code)
                      .arg(c.stderrPreview.value_or(QString())));
    }
    EXPECT_TRUE(folder.workFiles().isEmpty());
}

// One invalid byte empties the whole text, including the valid "ok" before it, and the run still
// counts as a success.
TEST_F(LocalProcessRuntimeTest, OutputThatIsNotUtf8ReadsAsEmpty) {
    const auto result = test::runTask(run(shell(QStringLiteral("printf 'ok\\377'"))), 10000);
    EXPECT_EQ(result.standardOutput, QString());
}

TEST_F(LocalProcessRuntimeTest, AMissingOrNonExecutableFileIsNotFound) {
    const QString plain = test::writeScript(folder.path("plain-file"));
    // The folder is in the list because directories usually carry the execute permission, so
    // checking that permission alone would let it through.
    for (const QString& path : {folder.path("missing"), plain, folder.modelsPath()}) {
        LocalRuntimeCommand command = shell(QString());
        command.executablePath = path;
        const E error = test::localErrorOf(run(command));
        EXPECT_EQ(error.kind(), E::Case(E::ExecutableNotFound{"Local LLM", path}));
    }
    // The path is checked before anything else happens, so neither a work file nor a "Running"
    // line appears.
    EXPECT_TRUE(folder.workFiles().isEmpty());
    EXPECT_TRUE(logs.texts(QStringLiteral("LocalProcessRuntime")).isEmpty());
}

// The limit of 0.5 s is raised to one second for waiting, but the error and the log still report
// 0.5. The description cuts it to whole seconds, hence "0s". What the child wrote to standard
// error before it was stopped is kept.
TEST_F(LocalProcessRuntimeTest, ALimitBelowOneSecondWaitsOneSecond) {
    QElapsedTimer elapsed;
    elapsed.start();
    const LocalRuntimeCommand command = shell(QStringLiteral("echo started >&2; sleep 5"), 0.5);
    const E error = test::localErrorOf(run(command));
    EXPECT_GE(elapsed.elapsed(), 950);
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_EQ(error.kind(), E::Case(E::CommandTimedOut{"Local LLM", command.displayString(), 0.5,
                                                       QString("started")}));
    EXPECT_TRUE(error.description().startsWith("Local LLM timed out after 0s. Command: "));
    EXPECT_EQ(logs.texts(QStringLiteral("LocalProcessRuntime")).last(),
              "Local command timed out [Local LLM] timeout=0.500000s");
    EXPECT_TRUE(folder.workFiles().isEmpty());
}

TEST_F(LocalProcessRuntimeTest, AChildIgnoringSigtermIsKilledAfterTheGrace) {
    QElapsedTimer elapsed;
    elapsed.start();
    // An ignored signal stays ignored across exec, so sleep itself disregards SIGTERM and has to
    // be killed. The 2 s limit and a grace of about 2 s put the end near 4 s, well short of the 30
    // s sleep.
    const E error =
        test::localErrorOf(run(shell(QStringLiteral("trap '' TERM; exec sleep 30"), 2)), 10000);
    EXPECT_TRUE(std::holds_alternative<E::CommandTimedOut>(error.kind()));
    EXPECT_GE(elapsed.elapsed(), 3900);
    EXPECT_LT(elapsed.elapsed(), 6000);
    EXPECT_TRUE(folder.workFiles().isEmpty());
}

TEST_F(LocalProcessRuntimeTest, ARuntimeMayGoWhileItsRunGoesOn) {
    auto owned = std::make_unique<LocalProcessRuntime>(folder.workFolder());
    auto task = owned->run(shell(QStringLiteral("sleep 0.3; echo late")));
    // The runtime is gone before the task is waited for, so the run must itself hold whatever it
    // still needs.
    owned.reset();
    EXPECT_EQ(test::runTask(std::move(task), 10000).standardOutput, "late\n");
}

TEST(LocalRuntimeCommandTest, DisplayStringQuotesBlanksAndHidesTheVocabularyPrompt) {
    LocalRuntimeCommand command;
    command.executablePath = QStringLiteral("/opt/my tools/whisper-cli");
    command.arguments = {QStringLiteral("-of"), QStringLiteral("a\tb"), QStringLiteral("say\"hi\""),
                         QStringLiteral("--prompt"), QStringLiteral("Zoë, Kubernetes")};
    // Arguments with a blank or a tab are quoted, while quotes inside an argument are left as they
    // are. The value after --prompt is replaced by its length in characters: "Zoë, Kubernetes" has
    // 15, with ë counted once. This text goes into logs and errors, so the prompt must not appear
    // in it.
    EXPECT_EQ(command.displayString(),
              "\"/opt/my tools/whisper-cli\" -of \"a\tb\" say\"hi\" --prompt <15 chars>");
}

} // namespace
