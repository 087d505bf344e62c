// A window with three text fields, for tests that read and write them through the desktop's
// accessibility interface. The line edit "Hi 👋 world" has "world" selected and keeps the
// focus; the multi-line editor holds "ab👍\nnext" with the caret after the emoji; the
// password field holds "secret". Prints "ready <window id>" once the window is shown.
// Options: "--window-title <text>" names the window, "--label-text <text>" puts a label above the
// line edit, "--focus-password" gives the focus to the password field instead, "--focus-notes"
// empties the multi-line editor and gives it the focus, "--print-keys" prints a line
// "key <Qt key> <Qt modifiers>" (in hex) for every key press the app receives.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class KeyPrinter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every press reaches the filter once through its window.
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            std::printf("key %x %x\n", static_cast<unsigned>(key->key()),
                        static_cast<unsigned>(key->modifiers().toInt()));
            std::fflush(stdout);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const auto option = [&arguments](const QString& name) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
    };
    KeyPrinter keyPrinter;
    if (arguments.contains(QStringLiteral("--print-keys")))
        app.installEventFilter(&keyPrinter);
    QWidget window;
    const QString title = option(QStringLiteral("--window-title"));
    window.setWindowTitle(title.isEmpty() ? QStringLiteral("Text fields") : title);
    auto* layout = new QVBoxLayout(&window);

    if (const QString label = option(QStringLiteral("--label-text")); !label.isEmpty())
        layout->addWidget(new QLabel(label));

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
    if (arguments.contains(QStringLiteral("--focus-password"))) {
        password->setFocus();
    } else if (arguments.contains(QStringLiteral("--focus-notes"))) {
        notes->clear();
        notes->setFocus();
    } else {
        line->setFocus();
        line->setSelection(6, 5);
    }
    QTimer::singleShot(0, [&window] {
        std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
