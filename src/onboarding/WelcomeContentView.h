#pragma once

#include "onboarding/OnboardingWindow.h"
#include "permissions/PermissionRow.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QStackedWidget;

namespace voxlet {

namespace platform {
class Workspace;
}

// The welcome's steps, in order; a raw value outside 0 to 4 makes no step.
enum class WelcomeStep { intro = 0, consent = 1, microphone = 2, accessibility = 3, signIn = 4 };
std::optional<WelcomeStep> welcomeStep(int rawValue);
std::optional<WelcomeStep> previousStep(WelcomeStep step);
std::optional<WelcomeStep> nextStep(WelcomeStep step);

enum class MicrophoneAccess { notDetermined, granted, denied };

// What the welcome shows, rebuilt from the live state whenever it changes.
struct WelcomeState {
    QString shortcut = QStringLiteral("your shortcut");
    bool holdToTalk = false;
    bool consentGiven = false;
    std::optional<QDateTime> consentDate;
    MicrophoneAccess microphone = MicrophoneAccess::notDetermined;
    std::optional<QString> signedInEmail;
    bool accessibilityOn = false;
    bool doublePress = false;
    // The desktop shows a tray, so nuvolet's menu opens from its icon there; else nuvolet's
    // window opens at start.
    bool hasTray = true;
    // What the session offers for a permission that is off.
    PermissionFixes fixes;

    bool operator==(const WelcomeState&) const = default;

    // "Click into any text field, then hold …" or the press / double-press form.
    QString triggerSentence() const;
};

struct WelcomeActions {
    std::function<void()> allowConsent;
    std::function<QCoro::Task<>()> requestMicrophone;
    std::function<void()> openMicrophoneSettings;
    std::function<void()> requestAccessibility;
    std::function<void()> openMenu;
    std::function<void()> finish;
};

// The five steps, one at a time in a window of the size of the largest, with the step dots and
// the step's buttons below. On a low screen the step scrolls, each by its own height.
class WelcomeContentView final : public QWidget {
    Q_OBJECT
public:
    // `locale` writes the consent date.
    WelcomeContentView(WelcomeState state, WelcomeActions actions,
                       const OnboardingWindowEnvironment& environment,
                       QLocale locale = QLocale::system(), QWidget* parent = nullptr);

    void setState(const WelcomeState& state);
    const WelcomeState& state() const { return m_state; }
    WelcomeStep step() const { return m_step; }
    bool isAskingForMicrophone() const { return m_isAskingForMicrophone; }

    // Tall enough for the largest step.
    QSize sizeHint() const override;

private:
    void rebuild();
    void rebuildFooter();
    void setStep(WelcomeStep step);
    void advance();
    void continueFromMicrophone();
    static QCoro::Task<> askForMicrophone(QPointer<WelcomeContentView> self,
                                          std::function<QCoro::Task<>()> request);

    WelcomeState m_state;
    WelcomeActions m_actions;
    OnboardingWindowEnvironment m_environment;
    QLocale m_locale;
    WelcomeStep m_step = WelcomeStep::intro;
    bool m_isAskingForMicrophone = false;
    QStackedWidget* m_steps = nullptr;
    std::vector<int> m_stepHeights; // by step
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_footerLayout = nullptr;
};

} // namespace voxlet
