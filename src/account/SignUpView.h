#pragma once

#include "account/Binding.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace voxlet {

class AppState;
class ProgressButton;

// The account-creation form shown by the sign-in view in place of its own. It checks the
// passwords as they are typed, creates the account, and either signs it in or turns into a
// notice that a confirmation link went to the address.
class SignUpView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumPasswordLength = 6;

    // `email` is the sign-in view's address, shared by both forms; `onShowSignIn` returns to
    // the sign-in form.
    SignUpView(AppState& appState, Binding<QString> email, std::function<void()> onShowSignIn,
               QWidget* parent = nullptr);

    // Why the passwords cannot be used yet, if they cannot: the length rule before the match
    // rule; empty fields raise nothing.
    static std::optional<QString> validationMessage(const QString& password,
                                                    const QString& confirmPassword);
    static bool isFormComplete(const QString& email, const QString& password,
                               const QString& confirmPassword);

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& confirmationSentTo() const { return m_confirmationSentTo; }

private:
    void submit();
    void render();
    void setLoading(bool loading);
    static QCoro::Task<> createAccount(QPointer<SignUpView> self, QPointer<AppState> state,
                                       QString email, QString password);

    AppState& m_appState;
    Binding<QString> m_email;
    std::function<void()> m_onShowSignIn;

    // View state.
    QString m_password;
    QString m_confirmPassword;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_confirmationSentTo;

    QStackedWidget* m_pages;
    QLabel* m_errorLine;
    QLineEdit* m_emailField;
    QLineEdit* m_passwordField;
    QLineEdit* m_confirmField;
    QLabel* m_validationLine;
    ProgressButton* m_createButton;
    QPushButton* m_signInButton;
    QLabel* m_noticeText;
};

} // namespace voxlet
