/*
 * Models a local-processing failure as one variant whose alternatives carry the facts of each
 * case. Code that reacts to a failure inspects kind(), while code that shows it uses the
 * description or what(). Both texts derive from the stored case, which is fixed at construction.
 */
#pragma once

#include "platform/LocalizedError.h"

#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace voxlet {

// The error of every local-processing operation; description() is the text shown to the user.
class LocalProcessingError : public platform::LocalizedError {
public:
    struct ExecutableNotFound {
        QString taskLabel;
        QString path;
        bool operator==(const ExecutableNotFound&) const = default;
    };
    struct CommandLaunchFailed {
        QString taskLabel;
        QString command;
        QString reason;
        bool operator==(const CommandLaunchFailed&) const = default;
    };
    struct CommandTimedOut {
        QString taskLabel;
        QString command;
        // The time-out the command asked for, in seconds; the runtime may have waited longer, as
        // its limit is at least one second.
        double timeoutSeconds = 0;
        std::optional<QString> stderrPreview;
        bool operator==(const CommandTimedOut&) const = default;
    };
    struct CommandFailed {
        QString taskLabel;
        QString command;
        // LocalProcessRuntime puts -1 here when the child reports no status.
        qint32 exitCode = 0;
        std::optional<QString> stderrPreview;
        std::optional<QString> stdoutPreview;
        bool operator==(const CommandFailed&) const = default;
    };
    struct InvalidResponse {
        QString taskLabel;
        QString reason;
        // Not necessarily tool output: the model factory puts a file path or a download URL here,
        // and the message shows it after "output:".
        std::optional<QString> outputPreview;
        bool operator==(const InvalidResponse&) const = default;
    };
    struct ServerStartFailed {
        QString taskLabel;
        QString reason;
        bool operator==(const ServerStartFailed&) const = default;
    };
    struct ServerNotReady {
        QString taskLabel;
        quint16 port = 0;
        bool operator==(const ServerNotReady&) const = default;
    };
    struct ServerRequestFailed {
        QString taskLabel;
        int statusCode = 0;
        QString reason;
        bool operator==(const ServerRequestFailed&) const = default;
    };
    struct UnavailableInThisBuild {
        bool operator==(const UnavailableInThisBuild&) const = default;
    };

    using Case = std::variant<ExecutableNotFound, CommandLaunchFailed, CommandTimedOut,
                              CommandFailed, InvalidResponse, ServerStartFailed, ServerNotReady,
                              ServerRequestFailed, UnavailableInThisBuild>;

    // Not explicit, so a Case converts to an error implicitly.
    LocalProcessingError(Case c);

    const Case& kind() const { return m_case; }
    QString description() const;
    QString localizedDescription() const override { return description(); }
    // The pointer belongs to this object and is valid no longer than it.
    const char* what() const noexcept override { return m_what.constData(); }

    // Compares the case alone, since m_what is derived from it.
    bool operator==(const LocalProcessingError& other) const { return m_case == other.m_case; }

private:
    // Must stay declared before m_what: members are initialised in this order, and m_what is built
    // by a description() call that reads m_case.
    Case m_case;
    QByteArray m_what;
};

} // namespace voxlet
