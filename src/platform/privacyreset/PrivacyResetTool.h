#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace voxlet::platform {

// What one run of the privacy-database tool came to.
struct PrivacyResetAnswer {
    enum class Kind {
        notAvailable, // the system keeps no per-app privacy answers; nothing ran
        couldNotStart,
        exited,
    };

    Kind kind = Kind::notAvailable;
    int exitStatus = 0;       // exited only
    QByteArray standardError; // exited only, as the tool wrote it

    static PrivacyResetAnswer notAvailable() { return {}; }
    static PrivacyResetAnswer couldNotStart() { return {Kind::couldNotStart, 0, {}}; }
    static PrivacyResetAnswer exited(int status, QByteArray standardError = {}) {
        return {Kind::exited, status, std::move(standardError)};
    }
    bool operator==(const PrivacyResetAnswer&) const = default;
};

// The system's tool that forgets one app's privacy answer for one service. Safe from any
// thread.
class PrivacyResetTool {
public:
    virtual ~PrivacyResetTool() = default;

    // Forgets `bundleIdentifier`'s answer for `service` ("Microphone", "Accessibility").
    // Blocks until the tool has ended: call it off the main thread.
    virtual PrivacyResetAnswer reset(const QString& service, const QString& bundleIdentifier) = 0;
    // Whether the system keeps privacy answers per app, so that a reset forgets one.
    virtual bool keepsPerAppAnswers() const = 0;
    // The command a user can run in a terminal for the same reset; none where there is none.
    virtual std::optional<QString> commandText(const QString& service,
                                               const QString& bundleIdentifier) const = 0;

    // The desktop's: Linux keeps no privacy answers per app, so it answers not available and
    // has no command.
    static std::shared_ptr<PrivacyResetTool> live();
};

} // namespace voxlet::platform
