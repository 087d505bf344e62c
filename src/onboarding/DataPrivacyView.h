#pragma once

#include "onboarding/OnboardingWindow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;

namespace voxlet {

class CloudConsentModel;
namespace platform {
class Workspace;
}

// Why the data-privacy window is open: a cloud dictation was refused for want of consent, or
// the user chose to review it.
enum class DataPrivacyPresentation { prompt, review };

// The disclosure, the consent status and the buttons of one presentation; follows the model.
class DataPrivacyView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onAllow;
        std::function<void()> onWithdraw;
        std::function<void()> onDismiss;
    };

    DataPrivacyView(CloudConsentModel& model, DataPrivacyPresentation presentation, Actions actions,
                    const OnboardingWindowEnvironment& environment, QWidget* parent = nullptr);

    DataPrivacyPresentation presentation() const { return m_presentation; }

private:
    void update();

    QPointer<CloudConsentModel> m_model;
    DataPrivacyPresentation m_presentation;
    Actions m_actions;
    QLabel* m_statusSymbol = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_buttons = nullptr;
    QHBoxLayout* m_buttonsLayout = nullptr;
};

} // namespace voxlet
