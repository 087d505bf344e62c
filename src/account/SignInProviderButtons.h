#pragma once

#include "account/Binding.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace voxlet {

class AppState;

// How a provider button is drawn: its label in the text colour on a rounded control-background
// rectangle with a faint border, dimmed while disabled or pressed.
struct ProviderButtonStyle {
    static constexpr double cornerRadius = 6;
    static double opacity(bool isEnabled, bool isPressed) {
        return !isEnabled ? 0.5 : isPressed ? 0.7 : 1.0;
    }
    static void paint(QAbstractButton& button, const QIcon& icon);
};

// "Sign in with Google": a globe and the title, filling the offered width, 32 high.
class GoogleSignInButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GoogleSignInButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The opacity the button is drawn at in its present state.
    double drawnOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_globe;
};

// The identity-provider block of the sign-in form. Its busy flag and error line belong to the
// sign-in view and reach it as bindings; the block is disabled while the flag is set, except
// for the Cancel of a sign-in waiting for the browser.
class SignInProviderButtons : public QWidget {
    Q_OBJECT

public:
    SignInProviderButtons(AppState& appState, Binding<bool> isSigningIn,
                          Binding<std::optional<QString>> errorMessage, QWidget* parent = nullptr);

    // Redraws after the owner changed the busy flag.
    void refresh();
    bool isWaitingForBrowser() const { return m_waitingForBrowser; }

private:
    void signInWithGoogle();
    void setWaitingForBrowser(bool waiting);
    static QCoro::Task<> runGoogleSignIn(QPointer<SignInProviderButtons> self,
                                         QPointer<AppState> state);
    static QCoro::Task<std::optional<QString>> providerSignIn(QPointer<SignInProviderButtons> self,
                                                              QPointer<AppState> state);

    AppState& m_appState;
    GoogleSignInButton* m_google;
    // "Waiting for the browser…" and its Cancel, while the provider's page is out.
    QWidget* m_waiting;
    bool m_waitingForBrowser = false;
    Binding<bool> m_isSigningIn;
    Binding<std::optional<QString>> m_errorMessage;
};

} // namespace voxlet
