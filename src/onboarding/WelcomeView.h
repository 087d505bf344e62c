#pragma once

#include "onboarding/WelcomeContentView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace voxlet {

class AppState;
class CloudConsentModel;

// The welcome over the live state: consent, permissions, the triggers and the account. The
// microphone status is re-read when the state's microphone permission changes and whenever a
// window of the program becomes active (the consent is refreshed first then).
class WelcomeView final : public QWidget {
    Q_OBJECT
public:
    WelcomeView(AppState& appState, CloudConsentModel& consent, std::function<void()> onOpenMenu,
                std::function<void()> onFinish, const OnboardingWindowEnvironment& environment,
                QWidget* parent = nullptr);

    WelcomeContentView& content() const { return *m_content; }
    WelcomeState currentState() const;

private:
    void readMicrophoneStatus();
    void update();
    static QCoro::Task<> requestMicrophone(QPointer<WelcomeView> self, QPointer<AppState> state);

    QPointer<AppState> m_appState;
    QPointer<CloudConsentModel> m_consent;
    std::function<void()> m_onOpenMenu;
    std::function<void()> m_onFinish;
    MicrophoneAccess m_microphoneStatus = MicrophoneAccess::notDetermined;
    WelcomeContentView* m_content = nullptr;
};

} // namespace voxlet
