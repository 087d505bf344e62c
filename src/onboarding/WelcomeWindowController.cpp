/*
 * Runs the life of one welcome window: show() builds or raises it, and closing it gives the focus
 * back and drops it. The two buttons that end the welcome, openMenu() and finish(), both go
 * through the window's close(), whose onWillClose callback leads to windowWillClose(). The app
 * that was in front is remembered from the first show() until the close, or until the menu is
 * opened instead.
 */
#include "onboarding/WelcomeWindowController.h"

#include "onboarding/WelcomeView.h"
#include "permissions/CloudConsentModel.h"
#include "state/AppState.h"

#include <QVBoxLayout>

namespace voxlet {

namespace {
// The window may be dropped from inside one of its own clicks or its close event.
void dropWindow(OnboardingWindow* window) {
    // Clearing the callback first keeps a dying window from reporting a close again. Deletion
    // waits for the event loop, so the click or close handler still on the stack can return
    // through the window.
    if (window) {
        window->onWillClose = nullptr;
        window->deleteLater();
    }
}
} // namespace

WelcomeWindowController::WelcomeWindowController(AppState& appState, CloudConsentModel& consent,
                                                 std::function<void()> showMenu,
                                                 OnboardingWindowEnvironment environment,
                                                 QObject* parent)
    : QObject(parent), m_appState(&appState), m_consent(&consent), m_showMenu(std::move(showMenu)),
      m_environment(environment.resolved()), m_window(nullptr, &dropWindow) {}

WelcomeWindowController::~WelcomeWindowController() {
    // release() bypasses dropWindow, so the window is deleted at once instead of waiting for an
    // event loop, and no focus is handed back.
    if (OnboardingWindow* window = m_window.release()) {
        window->onWillClose = nullptr;
        delete window;
    }
}

void WelcomeWindowController::show() {
    if (!m_appState || !m_consent)
        return;
    // A window that is already open is kept with its progress and only brought forward below.
    if (!m_window) {
        QPointer<WelcomeWindowController> self = this;
        m_window.reset(
            new OnboardingWindow(QStringLiteral("Welcome to nuvolet"), windowIdentifier));
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new WelcomeView(
            *m_appState, *m_consent,
            [self] {
                if (self)
                    self->openMenu();
            },
            [self] {
                if (self)
                    self->finish();
            },
            m_environment, m_window.get()));
        m_window->onWillClose = [self] {
            if (self)
                self->windowWillClose();
        };
        m_window->centre();
    }
    // Captured before the window is shown, while the other app is still in front. A repeated
    // show() keeps the first capture, which would otherwise be replaced by whatever is in front by
    // then.
    if (!m_previousApp)
        m_previousApp = m_environment.focus->captureFrontmostApp();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WelcomeWindowController::openMenu() {
    m_previousApp.reset(); // the popover takes the focus, not the app that was in front
    if (m_window)
        m_window->close();
    if (m_showMenu)
        m_showMenu();
}

void WelcomeWindowController::finish() {
    if (m_window)
        m_window->close();
}

void WelcomeWindowController::windowWillClose() {
    // The focus is returned while m_window still points at the window. After the reset, window()
    // gives null at once, though the object itself lives until the event loop deletes it.
    returnFocus(*m_environment.focus, m_previousApp, m_window.get());
    m_previousApp.reset();
    m_window.reset();
}

} // namespace voxlet
