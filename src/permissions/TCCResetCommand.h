#pragma once

#include "permissions/PermissionKind.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

namespace platform {
class BundleInfo;
class PrivacyResetTool;
struct PrivacyResetAnswer;
} // namespace platform

// What a permission reset came to, and its text for the user.
struct TCCResetReport {
    enum class Outcome {
        commandFailed, // the tool did not start or ended with a non-zero status (detail)
        readyToAsk,    // the microphone reset ran and the microphone now reads as not asked
        unchanged,     // the microphone reset ran, but the old answer still shows
        notVerifiable, // the Accessibility reset ran; whether the system asks again is unknown
        localOnly,     // the system keeps no per-app answers; nothing was reset
    };

    Outcome outcome = Outcome::commandFailed;
    QString detail; // commandFailed only

    static TCCResetReport commandFailed(const QString& detail) {
        return {Outcome::commandFailed, detail};
    }
    static TCCResetReport of(Outcome outcome) { return {outcome, {}}; }
    bool operator==(const TCCResetReport&) const = default;

    QString message() const;
    // Whether the permission is asked for again after this report.
    bool asksAgain() const;
};

// The privacy-database reset of one service for one bundle identifier.
struct TCCResetCommand {
    enum class Service { accessibility, microphone };

    static inline const QString fallbackBundleIdentifier =
        QStringLiteral("dev.corvandi.voxlet.macos.direct");

    Service service = Service::microphone;
    QString bundleIdentifier;

    bool operator==(const TCCResetCommand&) const = default;

    // The command for `kind` and the bundle's identifier (the fallback when it has none).
    static TCCResetCommand forKind(PermissionKind kind, const platform::BundleInfo& bundle);
    // The tool's command for this reset, to run in a terminal; none where the tool has none.
    std::optional<QString> commandText(const platform::PrivacyResetTool& tool) const;

    // The report for the tool's answer; `microphoneStatus` is read only after a microphone
    // reset that ran.
    TCCResetReport classify(const platform::PrivacyResetAnswer& answer,
                            const std::function<MicrophoneAuthorization()>& microphoneStatus) const;
    // Runs the tool off the calling thread and classifies its answer back on it.
    QCoro::Task<TCCResetReport>
    run(std::shared_ptr<platform::PrivacyResetTool> tool,
        std::function<MicrophoneAuthorization()> microphoneStatus) const;
};

// The tool's service name: "Accessibility" or "Microphone".
QString rawValue(TCCResetCommand::Service service);

} // namespace voxlet
