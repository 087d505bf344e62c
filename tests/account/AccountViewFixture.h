#pragma once

#include "account/LoginView.h"

#include "support/AppStateFixture.h"

#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace voxlet::test {

// A sign-in view over the real AppState and AuthManager, with fixed legal links that record
// what they open.
class AccountViewFixture : public AppStateFixture {
protected:
    AccountViewFixture();
    ~AccountViewFixture() override;

    LoginView& makeLogin(LoginView::Style style = LoginView::Style::embedded,
                         bool showsLegalLinks = true);
    void closeLogin();

    // The widget of `view` with this objectName, failing the test when there is none.
    template <typename W = QPushButton> W* widget(const QString& name) {
        W* found = view->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QLineEdit* field(const QString& name) { return widget<QLineEdit>(name); }
    // Replaces the field's text as the input method would commit it.
    static void type(QLineEdit* field, const QString& text);
    static void pressReturn(QWidget* widget);
    // Whether the widget is shown within the view (its ancestors included).
    bool isShown(const QWidget* widget) const;

    void answerPasswordGrant(HttpResponse response);
    static HttpResponse sessionAnswer(const QString& email = QStringLiteral("ann@example.com"));
    // No log line holds `secret`.
    void expectNotLogged(const QString& secret) const;

    QList<QUrl> linksOpened;
    std::unique_ptr<LoginView> view;
};

} // namespace voxlet::test
