#pragma once

#include "permissions/PermissionKind.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace voxlet {

namespace platform {
class UserDefaults;
}

// The two live readings.
class PermissionProviding {
public:
    virtual ~PermissionProviding() = default;
    virtual MicrophoneAuthorization currentMicrophoneAuthorization() = 0;
    // Trusted for accessibility and allowed to post events.
    virtual bool isAccessibilityTrusted() = 0;
    // Asks the user when the microphone was never asked for; the answer.
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    // Asks for accessibility trust, letting the system prompt; whether it is trusted now.
    virtual bool promptForAccessibilityTrust() = 0;
    // Whether asking would give trust: the session's accessibility switch answers and apps may
    // post events.
    virtual bool canTurnOnAccessibility() = 0;
    // Calls `changed` on the main thread when a reading may have changed, for as long as the
    // returned handle lives; nothing when this provider cannot tell, and its readings must be
    // polled.
    virtual std::shared_ptr<void> watchChanges(std::function<void()> changed) {
        (void)changed;
        return nullptr;
    }
};

// The desktop's answers: the microphone is authorised when an input device is listed, else
// denied; trust is the session's accessibility switch (one this program turned on for its own
// reads counts as off) and event posting. Changes are seen from the switch's property signal
// and the sound server's device events.
std::shared_ptr<PermissionProviding> livePermissionProvider();

class PermissionManager : public QObject {
    Q_OBJECT

public:
    static inline const QString promptShownKey =
        QStringLiteral("voxlet_accessibility_prompt_shown");
    static inline const QString upgradeCheckedKey =
        QStringLiteral("voxlet_accessibility_upgrade_checked");
    static inline const QString welcomeShownVersionKey =
        QStringLiteral("voxlet_welcome_shown_version");

    PermissionManager(std::shared_ptr<platform::UserDefaults> defaults,
                      std::shared_ptr<PermissionProviding> provider, QObject* parent = nullptr);

    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    MicrophoneAuthorization microphoneAuthorization() const { return m_microphoneAuthorization; }
    bool hasAskedForAccessibility() const { return m_hasAskedForAccessibility; }
    bool canTurnOnAccessibility() const { return m_canTurnOnAccessibility; }
    platform::UserDefaults& defaults() const { return *m_defaults; }
    PermissionProviding& provider() const { return *m_provider; }

    void refresh();
    QCoro::Task<bool> requestMicrophoneAccess();

    static void migrateAccessibilityPromptFlag(platform::UserDefaults& defaults);

signals:
    void hasMicrophonePermissionChanged(bool value);
    void hasAccessibilityPermissionChanged(bool value);
    void microphoneAuthorizationChanged(voxlet::MicrophoneAuthorization value);
    void hasAskedForAccessibilityChanged(bool value);
    void canTurnOnAccessibilityChanged(bool value);

private:
    static QCoro::Task<bool> requestAndRefresh(QPointer<PermissionManager> self,
                                               std::shared_ptr<PermissionProviding> provider);

    bool m_hasMicrophonePermission = false;
    bool m_hasAccessibilityPermission = false;
    MicrophoneAuthorization m_microphoneAuthorization = MicrophoneAuthorization::notDetermined;
    bool m_hasAskedForAccessibility = false;
    bool m_canTurnOnAccessibility = false;
    std::shared_ptr<PermissionProviding> m_provider;
    std::shared_ptr<platform::UserDefaults> m_defaults;
};

} // namespace voxlet
