/*
 * Follows a permission reset from the command to the message the user reads. forKind() picks the
 * service and the bundle, run() has the tool do the reset off the calling thread, and classify()
 * turns the tool's answer into a report with a message and a decision on asking again. A fake tool
 * stands in where an answer or a command text is needed; the live one is used to show that this
 * platform has no command and resets nothing.
 */
#include "permissions/TCCResetCommand.h"

#include "platform/BundleInfo.h"

#include "support/FakePrivacyResetTool.h"
#include "support/TaskRunner.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using Answer = platform::PrivacyResetAnswer;
using Outcome = TCCResetReport::Outcome;

platform::StaticBundleInfo bundle(const QJsonObject& info) {
    return platform::StaticBundleInfo(info);
}

TEST(TCCResetCommand, NamesTheServiceAndTheBundleOrItsFallback) {
    const auto ours = bundle({{"CFBundleIdentifier", "dev.corvandi.voxlet"}});
    // commandText() takes the tool because the text depends on it: this one gives a line starting
    // with privacy-reset, the live one gives none.
    const test::FakePrivacyResetTool tool;
    EXPECT_EQ(TCCResetCommand::forKind(PermissionKind::accessibility, ours).commandText(tool),
              "privacy-reset Accessibility dev.corvandi.voxlet");
    EXPECT_EQ(TCCResetCommand::forKind(PermissionKind::microphone, ours).commandText(tool),
              "privacy-reset Microphone dev.corvandi.voxlet");
    for (const QJsonObject& info : {QJsonObject{}, QJsonObject{{"CFBundleIdentifier", ""}}}) {
        // Info without an identifier leads to a fixed fallback, so the command still names a
        // bundle.
        const TCCResetCommand command =
            TCCResetCommand::forKind(PermissionKind::microphone, bundle(info));
        EXPECT_EQ(command, (TCCResetCommand{TCCResetCommand::Service::microphone,
                                            "dev.corvandi.voxlet.macos.direct"}));
        EXPECT_EQ(command.commandText(tool),
                  "privacy-reset Microphone dev.corvandi.voxlet.macos.direct");
    }
    // The desktop has no such command, so there is nothing to copy.
    EXPECT_EQ(TCCResetCommand::forKind(PermissionKind::microphone, ours)
                  .commandText(*platform::PrivacyResetTool::live()),
              std::nullopt);
}

struct ClassifyCase {
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    TCCResetCommand::Service service;
    Answer answer;
    // What the callback returns if classify() reads the microphone. In rows where no reading takes
    // place it has no effect.
    MicrophoneAuthorization microphoneAfter;
    TCCResetReport expected;
};

// Test names and failures show the case's name.
void PrintTo(const ClassifyCase& c, std::ostream* out) {
    *out << c.name;
}

class ResetClassification : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ResetClassification, GivesTheReportOfTheToolsAnswer) {
    const ClassifyCase& c = GetParam();
    const TCCResetCommand command{c.service, "dev.corvandi.voxlet"};
    int reads = 0;
    // The state is passed as a callback, not as a value, so classify() decides whether to read it
    // and the test can count the reads.
    const TCCResetReport report = command.classify(c.answer, [&] {
        ++reads;
        return c.microphoneAfter;
    });
    EXPECT_EQ(report, c.expected);
    // Only a microphone reset that ran reads the microphone afterwards.
    const bool ran = c.answer.kind == Answer::Kind::exited && c.answer.exitStatus == 0;
    // Groups as (ran && microphone) ? 1 : 0, because && binds tighter than the conditional
    // operator.
    EXPECT_EQ(reads, ran && c.service == TCCResetCommand::Service::microphone ? 1 : 0);
}

// In this file the short names mean the command's service, not the PermissionKind that forKind()
// takes.
constexpr auto microphone = TCCResetCommand::Service::microphone;
constexpr auto accessibility = TCCResetCommand::Service::accessibility;
constexpr auto notDetermined = MicrophoneAuthorization::notDetermined;
constexpr auto denied = MicrophoneAuthorization::denied;

// After exit status 0 the service decides: a microphone that reads notDetermined is readyToAsk,
// one still denied is unchanged, and accessibility is notVerifiable. After another status the
// trimmed output is the reason, or "exit status 2" when only whitespace came. The byte \xff is not
// valid UTF-8 and turns into U+FFFD, so the rest of the line is kept. A tool that is not available
// counts as localOnly, not as a failure.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResetClassification,
    ::testing::Values(
        ClassifyCase{"microphoneNowNotAsked", microphone, Answer::exited(0), notDetermined,
                     TCCResetReport::of(Outcome::readyToAsk)},
        ClassifyCase{"microphoneStillDenied", microphone, Answer::exited(0), denied,
                     TCCResetReport::of(Outcome::unchanged)},
        ClassifyCase{"accessibilityRan", accessibility, Answer::exited(0), denied,
                     TCCResetReport::of(Outcome::notVerifiable)},
        ClassifyCase{"errorLine", accessibility, Answer::exited(1, "Failed to reset\n"), denied,
                     TCCResetReport::commandFailed("Failed to reset")},
        ClassifyCase{"onlyWhitespace", microphone, Answer::exited(2, "  \n"), notDetermined,
                     TCCResetReport::commandFailed("exit status 2")},
        ClassifyCase{"invalidUtf8", microphone, Answer::exited(1, "bad \xff byte"), denied,
                     TCCResetReport::commandFailed(QStringLiteral("bad \uFFFD byte"))},
        ClassifyCase{"couldNotStart", microphone, Answer::couldNotStart(), notDetermined,
                     TCCResetReport::commandFailed("the reset tool could not start")},
        ClassifyCase{"noPerAppList", microphone, Answer::notAvailable(), notDetermined,
                     TCCResetReport::of(Outcome::localOnly)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TCCResetReport, TellsWhatHappenedAndWhetherToAskAgain) {
    struct Row {
        TCCResetReport report;
        QString message;
        // True for readyToAsk, notVerifiable and localOnly. After unchanged or a failed command it
        // is false, and the message tells the user what to do instead.
        bool asksAgain;
    };
    const Row rows[] = {
        {TCCResetReport::of(Outcome::readyToAsk),
         "Reset done. nuvolet asks again: answer the prompt, and turn nuvolet on in the settings "
         "that open.",
         true},
        {TCCResetReport::of(Outcome::unchanged),
         "The reset ran, but the system still reports the old state to this running copy of "
         "nuvolet. Quit nuvolet, open it again and choose Allow.",
         false},
        {TCCResetReport::of(Outcome::notVerifiable),
         "Reset done. The system does not tell an app whether it will ask for Accessibility "
         "again. If no prompt appeared, quit nuvolet, open it again and choose Allow.",
         true},
        {TCCResetReport::of(Outcome::localOnly),
         "This system keeps no permission list per app, so there was nothing to reset. nuvolet "
         "checks the permission again.",
         true},
        {TCCResetReport::commandFailed("Failed to reset"),
         "The reset did not run (Failed to reset). Follow the steps above, or try again.", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.report.message(), row.message);
        EXPECT_EQ(row.report.asksAgain(), row.asksAgain) << row.message.toStdString();
    }
}

TEST(TCCResetCommand, RunsTheToolOffTheCallingThreadWithSeparateArguments) {
    auto tool = std::make_shared<test::FakePrivacyResetTool>(Answer::exited(0));
    const TCCResetCommand command{accessibility, "dev.corvandi.voxlet"};
    // The callback would say denied, but an accessibility reset does not read it, so the report is
    // notVerifiable and not unchanged.
    const TCCResetReport report =
        test::runTask(command.run(tool, [] { return MicrophoneAuthorization::denied; }));
    EXPECT_EQ(report, TCCResetReport::of(Outcome::notVerifiable));
    EXPECT_EQ(tool->calls(), QStringList{"Accessibility dev.corvandi.voxlet"});
    // The test waits for the task, yet the reset itself must happen on another thread, so that a
    // slow tool does not block the main one.
    EXPECT_FALSE(tool->calledOnMainThread());
}

TEST(PrivacyResetTool, TheDesktopKeepsNoPerAppListSoNothingRuns) {
    // classify() turns this answer into localOnly, so the user reads that there was nothing to
    // reset, not that the command failed.
    EXPECT_EQ(platform::PrivacyResetTool::live()->reset("Accessibility", "dev.corvandi.voxlet"),
              Answer::notAvailable());
    EXPECT_FALSE(platform::PrivacyResetTool::live()->keepsPerAppAnswers());
}

} // namespace
} // namespace voxlet
