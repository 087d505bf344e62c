/*
 * Builds a LoginView over the fixture's signed-out AppState and feeds it input as Qt events, so
 * the tests go through the widgets' own handling. Tests set the server's answer, call makeLogin(),
 * type and press, and may call closeLogin() early to see what outlives the view.
 */
#include "AccountViewFixture.h"

#include "platform/async/MainLoopTask.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace voxlet::test {

AccountViewFixture::AccountViewFixture() {
    // Set before a view is made, so the form starts from a settled signed-out state.
    appState().setAuthState(AuthState::unauthenticated());
}

AccountViewFixture::~AccountViewFixture() {
    // The view goes first, while the AppState it refers to and the list its link callback writes
    // to still exist.
    closeLogin();
}

LoginView& AccountViewFixture::makeLogin(LoginView::Style style, bool showsLegalLinks) {
    LegalLinks links;
    links.privacyURL = QUrl("https://example.test/privacy");
    links.termsURL = QUrl("https://example.test/terms");
    links.supportURL = QUrl("https://example.test/support");
    links.supportMailURL = QUrl("mailto:help@example.test");
    links.supportEmail = QStringLiteral("help@example.test");
    LoginView::Environment environment;
    environment.legalLinks = links;
    environment.openURL = [this](const QUrl& url) {
        linksOpened.append(url);
        return true;
    };
    view = std::make_unique<LoginView>(appState(), style, showsLegalLinks, environment);
    view->resize(300, 520);
    view->show();
    return *view;
}

void AccountViewFixture::closeLogin() {
    view.reset();
    // Runs what the view left queued, so it does not spill into the next step.
    platform::runRemainingTurns();
}

void AccountViewFixture::type(QLineEdit* field, const QString& text) {
    // With everything selected, one Backspace or one commit replaces the whole old text.
    field->selectAll();
    if (text.isEmpty()) {
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &erase);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(field, &commit);
    }
    EXPECT_EQ(field->text(), text);
}

void AccountViewFixture::pressReturn(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

bool AccountViewFixture::isShown(const QWidget* widget) const {
    // Measured up to the view, so it does not depend on the window being on screen. Null counts as
    // not shown.
    return widget && widget->isVisibleTo(view.get());
}

void AccountViewFixture::answerPasswordGrant(HttpResponse response) {
    server.route("POST", "/auth/v1/token", [response](const RecordedRequest& request) {
        // Another grant gets a 400, so a sign-in of the wrong kind fails the test instead of
        // passing unnoticed.
        if (request.query.queryItemValue("grant_type") != QLatin1String("password"))
            return HttpResponse::json(400, QJsonObject{{"error", "unexpected grant"}});
        return response;
    });
}

HttpResponse AccountViewFixture::sessionAnswer(const QString& email) {
    return HttpResponse::json(200,
                              sessionJson("access-1", "refresh-1", 3600, userJson("u1", email)));
}

void AccountViewFixture::expectNotLogged(const QString& secret) const {
    for (const QString& line : logs.texts())
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

} // namespace voxlet::test
