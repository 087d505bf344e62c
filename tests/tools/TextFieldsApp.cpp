// A window with three text fields, for tests that read and write them through the desktop's
// accessibility interface. The line edit "Hi 👋 world" has "world" selected and keeps the
// focus; the multi-line editor holds "ab👍\nnext" with the caret after the emoji; the
// password field holds "secret". Prints "ready <window id>" once the window is shown.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Text fields"));
    auto* layout = new QVBoxLayout(&window);

    auto* line = new QLineEdit(QStringLiteral("Hi 👋 world"));
    line->setObjectName(QStringLiteral("line"));
    line->setAccessibleName(QStringLiteral("Message"));
    line->setPlaceholderText(QStringLiteral("Say something"));
    layout->addWidget(line);

    auto* notes = new QPlainTextEdit(QStringLiteral("ab👍\nnext"));
    notes->setObjectName(QStringLiteral("notes"));
    notes->setAccessibleName(QStringLiteral("Notes"));
    QTextCursor cursor = notes->textCursor();
    cursor.setPosition(4);
    notes->setTextCursor(cursor);
    layout->addWidget(notes);

    auto* password = new QLineEdit(QStringLiteral("secret"));
    password->setObjectName(QStringLiteral("password"));
    password->setAccessibleName(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);

    window.resize(400, 300);
    window.show();
    line->setFocus();
    line->setSelection(6, 5);
    QTimer::singleShot(0, [&window] {
        std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
