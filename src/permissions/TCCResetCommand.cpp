/*
 * Resets one service's stored permission answer through the platform's reset tool and explains the
 * result to the user. forKind() picks the service and bundle identifier, run() starts the tool in
 * the background, and classify() maps its answer to a report. The report then supplies the text
 * and says whether asking again makes sense. The same service name and identifier feed both run()
 * and commandText(), so the command shown matches the reset that is run.
 */
#include "permissions/TCCResetCommand.h"

#include "platform/BundleInfo.h"
#include "platform/async/Background.h"
#include "platform/privacyreset/PrivacyResetTool.h"

namespace voxlet {

QString rawValue(TCCResetCommand::Service service) {
    return service == TCCResetCommand::Service::accessibility ? QStringLiteral("Accessibility")
                                                              : QStringLiteral("Microphone");
}

// commandFailed leaves the switch for the final return, the only text that uses the detail. A
// detail of "exit status 1" gives "The reset did not run (exit status 1). Follow the steps above,
// or try again."
QString TCCResetReport::message() const {
    switch (outcome) {
    case Outcome::readyToAsk:
        return QStringLiteral("Reset done. nuvolet asks again: answer the prompt, and turn "
                              "nuvolet on in the settings that open.");
    case Outcome::unchanged:
        return QStringLiteral("The reset ran, but the system still reports the old state to "
                              "this running copy of nuvolet. Quit nuvolet, open it again and "
                              "choose Allow.");
    case Outcome::notVerifiable:
        return QStringLiteral("Reset done. The system does not tell an app whether it will ask "
                              "for Accessibility again. If no prompt appeared, quit nuvolet, open "
                              "it again and choose Allow.");
    case Outcome::localOnly:
        return QStringLiteral("This system keeps no permission list per app, so there was "
                              "nothing to reset. nuvolet checks the permission again.");
    case Outcome::commandFailed:
        break;
    }
    return QStringLiteral("The reset did not run (") + detail +
           QStringLiteral("). Follow the steps above, or try again.");
}

// localOnly counts although nothing was reset, since the permission is checked again. unchanged
// does not: its message asks for a restart first.
bool TCCResetReport::asksAgain() const {
    return outcome == Outcome::readyToAsk || outcome == Outcome::notVerifiable ||
           outcome == Outcome::localOnly;
}

// A kind other than microphone maps to accessibility. An empty identifier is treated like an
// absent one, so the tool is not given an empty name.
TCCResetCommand TCCResetCommand::forKind(PermissionKind kind, const platform::BundleInfo& bundle) {
    const std::optional<QString> identifier = bundle.identifier();
    return {kind == PermissionKind::microphone ? Service::microphone : Service::accessibility,
            identifier && !identifier->isEmpty() ? *identifier : fallbackBundleIdentifier};
}

std::optional<QString> TCCResetCommand::commandText(const platform::PrivacyResetTool& tool) const {
    return tool.commandText(rawValue(service), bundleIdentifier);
}

TCCResetReport
TCCResetCommand::classify(const platform::PrivacyResetAnswer& answer,
                          const std::function<MicrophoneAuthorization()>& microphoneStatus) const {
    using Kind = platform::PrivacyResetAnswer::Kind;
    switch (answer.kind) {
    case Kind::notAvailable:
        return TCCResetReport::of(TCCResetReport::Outcome::localOnly);
    case Kind::couldNotStart:
        return TCCResetReport::commandFailed(QStringLiteral("the reset tool could not start"));
    case Kind::exited:
        break;
    }
    // The tool's own error text is preferred. Trimming comes first, so output of only blanks or
    // newlines falls back to the exit status.
    if (answer.exitStatus != 0) {
        const QString text = QString::fromUtf8(answer.standardError).trimmed();
        return TCCResetReport::commandFailed(text.isEmpty() ? QStringLiteral("exit status ") +
                                                                  QString::number(answer.exitStatus)
                                                            : text);
    }
    // A zero exit status is not taken as proof. The microphone is read again and must be back at
    // notDetermined, while accessibility has no such reading to compare.
    if (service == Service::accessibility)
        return TCCResetReport::of(TCCResetReport::Outcome::notVerifiable);
    return TCCResetReport::of(microphoneStatus() == MicrophoneAuthorization::notDetermined
                                  ? TCCResetReport::Outcome::readyToAsk
                                  : TCCResetReport::Outcome::unchanged);
}

QCoro::Task<TCCResetReport>
TCCResetCommand::run(std::shared_ptr<platform::PrivacyResetTool> tool,
                     std::function<MicrophoneAuthorization()> microphoneStatus) const {
    // A copy: the command may go before the tool ends.
    const TCCResetCommand command = *this;
    // The job captures its own strings and a share of the tool, so it needs nothing from this
    // object while running on another thread.
    auto job = [tool, service = rawValue(command.service), id = command.bundleIdentifier] {
        return tool->reset(service, id);
    };
    const platform::PrivacyResetAnswer answer = co_await platform::runInBackground(std::move(job));
    // The microphone status is read here, after the tool has ended; a value taken earlier would
    // show the state before the reset.
    co_return command.classify(answer, microphoneStatus);
}

} // namespace voxlet
