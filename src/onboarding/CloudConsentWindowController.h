#pragma once

#include "onboarding/DataPrivacyView.h"
#include "onboarding/OnboardingWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

class CloudConsentModel;

// Owns the one "Data & Privacy" window: made on the first show and kept after it closes; each
// show rebuilds its content for the presentation asked for, except that a prompt on screen is
// never turned into a review.
class CloudConsentWindowController final : public QObject {
    Q_OBJECT
public:
    static inline const QString windowIdentifier = QStringLiteral("VoxletDataPrivacyWindow");

    CloudConsentWindowController(
        CloudConsentModel& model, std::function<void()> onWithdraw,
        DataPrivacyPresentation presentation = DataPrivacyPresentation::review,
        OnboardingWindowEnvironment environment = {}, QObject* parent = nullptr);
    ~CloudConsentWindowController() override;

    void show(DataPrivacyPresentation presentation);
    void windowWillClose();

    OnboardingWindow* window() const { return m_window.get(); }
    DataPrivacyPresentation presentation() const { return m_presentation; }
    const std::optional<platform::FrontmostApp>& previousApp() const { return m_previousApp; }

private:
    void bringToFront();

    QPointer<CloudConsentModel> m_model;
    std::function<void()> m_onWithdraw;
    OnboardingWindowEnvironment m_environment;
    std::unique_ptr<OnboardingWindow> m_window;
    QPointer<DataPrivacyView> m_view;
    DataPrivacyPresentation m_presentation;
    std::optional<platform::FrontmostApp> m_previousApp;
};

} // namespace voxlet
