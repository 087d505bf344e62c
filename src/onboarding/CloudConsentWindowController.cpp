/*
 * Opens one reusable consent window and returns focus when it closes. Each full show refreshes the
 * model, replaces the view with one whose actions reach back through a guarded pointer, and brings
 * the window forward. The app in front is recorded at the first bringToFront of an opening and
 * cleared in windowWillClose, so the next opening records afresh.
 */
#include "onboarding/CloudConsentWindowController.h"

#include "permissions/CloudConsentModel.h"

#include <QApplication>
#include <QVBoxLayout>

namespace voxlet {

CloudConsentWindowController::CloudConsentWindowController(CloudConsentModel& model,
                                                           std::function<void()> onWithdraw,
                                                           DataPrivacyPresentation presentation,
                                                           OnboardingWindowEnvironment environment,
                                                           QObject* parent)
    : QObject(parent), m_model(&model), m_onWithdraw(std::move(onWithdraw)),
      m_environment(environment.resolved()), m_presentation(presentation) {}

CloudConsentWindowController::~CloudConsentWindowController() {
    // The hook is cleared before the members are destroyed: the guarded pointer it holds turns
    // null only in the QObject destructor, too late to stop a call into a controller already being
    // torn down.
    if (m_window)
        m_window->onWillClose = nullptr;
}

void CloudConsentWindowController::show(DataPrivacyPresentation presentation) {
    if (!m_model)
        return;
    // Only this direction is held back: a review on screen is rebuilt as a prompt when one is
    // requested.
    if (m_window && m_window->isVisible() && m_presentation == DataPrivacyPresentation::prompt &&
        presentation == DataPrivacyPresentation::review) {
        bringToFront();
        return;
    }
    m_presentation = presentation;
    m_model->refresh();

    QPointer<CloudConsentWindowController> self = this;
    DataPrivacyView::Actions actions;
    // Slots connected to the model may run inside the call, so the controller and window are
    // tested again after it.
    actions.onAllow = [self] {
        if (!self || !self->m_model)
            return;
        self->m_model->grantConsent();
        if (self && self->m_window)
            self->m_window->close();
    };
    // The model changes before the callback runs, and the window stays open so that the view can
    // show the new status.
    actions.onWithdraw = [self] {
        if (!self || !self->m_model)
            return;
        self->m_model->withdraw();
        if (self && self->m_onWithdraw)
            self->m_onWithdraw();
    };
    actions.onDismiss = [self] {
        if (self && self->m_window)
            self->m_window->close();
    };

    // Noted before the window is made, because centring waits until the content is in; later shows
    // keep the window where the user left it.
    const bool created = !m_window;
    if (created) {
        m_window =
            std::make_unique<OnboardingWindow>(QStringLiteral("Data & Privacy"), windowIdentifier);
        m_window->setClosesOnEscape(true);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_window->onWillClose = [self] {
            if (self)
                self->windowWillClose();
        };
    }
    // The content is rebuilt for the presentation asked for; the old one goes once the click
    // that may have led here returns.
    if (m_view) {
        m_view->hide();
        // Unparenting takes the old view out of the layout at once; otherwise it would share the
        // window with the new one until its deletion.
        m_view->setParent(nullptr);
        m_view->deleteLater();
    }
    m_view = new DataPrivacyView(*m_model, m_presentation, std::move(actions), m_environment,
                                 m_window.get());
    m_window->layout()->addWidget(m_view);
    if (created)
        m_window->centre();
    bringToFront();
}

void CloudConsentWindowController::bringToFront() {
    if (!m_window)
        return;
    // Must precede show and activation, which change the app in front. A repeated show keeps the
    // first record, so focus does not go back to this program itself.
    if (!m_previousApp)
        m_previousApp = m_environment.focus->captureFrontmostApp();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CloudConsentWindowController::windowWillClose() {
    returnFocus(*m_environment.focus, m_previousApp, m_window.get());
    m_previousApp.reset();
}

} // namespace voxlet
