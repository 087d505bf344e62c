#pragma once

#include "settings/LegalLinks.h"
#include "settings/LegalLinksView.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace voxlet {

class AppState;
class ProgressButton;
class SignInProviderButtons;
class SignUpView;

// The sign-in form: Google, e-mail and password, and the way to account creation. It has no
// window of its own; the popover and the account pane embed it, and a successful sign-in
// switches the application to the signed-in state.
class LoginView : public QWidget {
    Q_OBJECT

public:
    enum class Style { standalone, embedded };

    // Whatever is left empty takes its live default.
    struct Environment {
        // Default: the program's own (LegalLinks::main()).
        std::optional<LegalLinks> legalLinks;
        // Default: the workspace's open(url).
        LegalLinksView::Opener openURL;
    };

    LoginView(AppState& appState, Style style, bool showsLegalLinks, Environment environment = {},
              QWidget* parent = nullptr);

    bool isCreatingAccount() const { return m_isCreatingAccount; }
    bool isSigningInWithEmail() const { return m_isSigningInWithEmail; }
    bool isSigningInWithProvider() const { return m_isSigningInWithProvider; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

private:
    void submit();
    void createAccount();
    void showSignIn();
    void render();
    static QCoro::Task<> signInTask(QPointer<LoginView> self, QPointer<AppState> state,
                                    QString email, QString password);

    AppState& m_appState;
    Style m_style;

    // View state.
    bool m_isCreatingAccount = false;
    QString m_email;
    QString m_password;
    bool m_isSigningInWithProvider = false;
    bool m_isSigningInWithEmail = false;
    std::optional<QString> m_errorMessage;

    QLabel* m_subtitle = nullptr;
    QVBoxLayout* m_content;
    QWidget* m_signInForm;
    QPointer<SignUpView> m_signUp;
    QLabel* m_errorLine;
    SignInProviderButtons* m_providers;
    QLineEdit* m_emailField;
    QLineEdit* m_passwordField;
    ProgressButton* m_signInButton;
    QPushButton* m_createOneButton;
};

} // namespace voxlet
