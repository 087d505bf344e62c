/*
 * Provides the window that the onboarding screens share, passes the focus on when one of them
 * closes, and supplies their fonts, colours, labels and symbols. Buttons are marked with dynamic
 * properties instead of stored pointers, so a key press looks its button up among the children
 * present at that moment. An accepted close goes through closeEvent and from there to the
 * onWillClose callback. The styling helpers read the application's font and palette on each call,
 * so a label made earlier does not follow a later change by itself.
 */
#include "onboarding/OnboardingWindow.h"

#include "app/ScreenFit.h"
#include "menubar/SymbolImage.h"
#include "platform/BundleInfo.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

namespace voxlet {

namespace {
// The mark functions write these properties and markedButton reads them, so both sides must go
// through the same constants. A misspelt name would not fail: property() would just return an
// invalid value, which reads as false.
const char* const defaultActionProperty = "voxletDefaultAction";
const char* const cancelActionProperty = "voxletCancelAction";
} // namespace

// Works on a copy, so what the caller filled in is kept and the original stays unchanged.
OnboardingWindowEnvironment OnboardingWindowEnvironment::resolved() const {
    OnboardingWindowEnvironment environment = *this;
    if (!environment.workspace)
        environment.workspace = platform::Workspace::live();
    if (!environment.focus)
        environment.focus = platform::AppFocus::live();
    // Not owned: this points at the object main() refers to, unlike the two shared pointers above.
    if (!environment.bundle)
        environment.bundle = &platform::BundleInfo::main();
    return environment;
}

// CustomizeWindowHint switches off the default title bar buttons, so only the hints listed here
// apply and there is no minimise or maximise button.
OnboardingWindow::OnboardingWindow(const QString& title, const QString& identifier)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(identifier);
    setWindowTitle(title);
    setAttribute(Qt::WA_QuitOnClose, false);
}

void OnboardingWindow::centre() {
    // Brings pending layout changes up to date first; otherwise sizeHint() could still describe
    // the content before the latest change.
    if (layout())
        layout()->activate();
    fitOnScreen(*this, sizeHint());
}

void OnboardingWindow::markDefaultAction(QPushButton* button) {
    button->setProperty(defaultActionProperty, true);
    // Outside a QDialog this only gives the button its default look. The press on Return comes
    // from keyPressEvent, which goes by the property.
    button->setDefault(true);
}

void OnboardingWindow::markCancelAction(QPushButton* button) {
    button->setProperty(cancelActionProperty, true);
}

// Several buttons may carry the same mark, for example one per page: the first that is shown and
// enabled wins. isVisibleTo(this) asks about visibility within the window, so it also works before
// the window itself is shown.
QPushButton* OnboardingWindow::markedButton(const char* property) const {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->property(property).toBool() && button->isVisibleTo(this) && button->isEnabled())
            return button;
    }
    return nullptr;
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base class has handled the event by now, so a refused close does not reach the callback.
    if (event->isAccepted() && onWillClose)
        onWillClose();
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the number pad arrives with KeypadModifier, so it has to be let through as well.
    // Combinations such as Ctrl+Return go to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QPushButton* button = markedButton(defaultActionProperty)) {
                button->click();
                return;
            }
        } else if (key == Qt::Key_Escape) {
            if (QPushButton* button = markedButton(cancelActionProperty))
                button->click();
            else if (m_closesOnEscape)
                close();
            // Escape is used up here even if nothing was pressed or closed, while Return without a
            // default button goes on to the base class.
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void returnFocus(platform::AppFocus& focus, const std::optional<platform::FrontmostApp>& previous,
                 const QWidget* closing) {
    if (!previous || focus.isTerminated(*previous))
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The closing window is left out by pointer, since a window still counts as visible while
        // its closeEvent runs.
        if (window == closing || !window->isVisible() || !window->isWindow())
            continue;
        const Qt::WindowFlags flags = window->windowFlags();
        // The type is compared as a whole, because values such as Qt::Tool and Qt::Popup contain
        // the Qt::Window bit.
        const Qt::WindowType type = window->windowType();
        if (flags.testFlag(Qt::FramelessWindowHint) || type == Qt::Tool || type == Qt::Popup ||
            type == Qt::ToolTip || type == Qt::SplashScreen)
            continue;
        // A titled window of ours keeps the focus here; it is activated, since an X window
        // manager would otherwise hand the focus to whichever window had it last.
        window->activateWindow();
        return;
    }
    focus.activate(*previous);
}

namespace onboarding {

QFont font(TextStyle style, QFont::Weight weight) {
    QFont font = QApplication::font();
    // pointSizeF() is -1 for a font set in pixels, so 10 points then serve as the base. With a
    // base of 10, callout becomes 9.3, caption 8, title2 13 and title3 11.5; body leaves the size
    // as it is.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::callout:
        font.setPointSizeF(base * 0.93);
        break;
    case TextStyle::caption:
        font.setPointSizeF(base * 0.8);
        break;
    case TextStyle::title2:
        font.setPointSizeF(base * 1.3);
        break;
    case TextStyle::title3:
        font.setPointSizeF(base * 1.15);
        break;
    }
    font.setWeight(weight);
    return font;
}

QColor accentColor() {
    return QApplication::palette().color(QPalette::Highlight);
}

// The text colour at 60 percent opacity, so it fades towards the background in light and dark
// palettes alike.
QColor secondaryColor() {
    QColor color = QApplication::palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QLabel* label(const QString& text, TextStyle style, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font(style));
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryColor());
        label->setPalette(palette);
    }
    return label;
}

QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setSymbol(label, name, color, size);
    return label;
}

// Can be called again on the same label: setPixmap and setText each replace what the label showed
// before, so it may change between image and glyph.
void setSymbol(QLabel* label, const QString& name, const QColor& color, int size) {
    if (hasSymbol(name)) {
        label->setPixmap(symbolImage(name, color, size).pixmap(size, size));
    } else {
        // Glyphs close to the symbols the program does not draw itself.
        static const QHash<QString, QString> glyphs{
            {QStringLiteral("waveform"), QStringLiteral("∿")},
            {QStringLiteral("keyboard"), QStringLiteral("⌨")},
            {QStringLiteral("menubar.rectangle"), QStringLiteral("▭")},
            {QStringLiteral("accessibility"), QStringLiteral("♿")},
            {QStringLiteral("checkmark.circle"), QStringLiteral("✓")},
            {QStringLiteral("checkmark.circle.fill"), QStringLiteral("✔")},
            {QStringLiteral("exclamationmark.circle"), QStringLiteral("!")},
            {QStringLiteral("xmark.circle"), QStringLiteral("✕")},
            {QStringLiteral("person.crop.circle"), QStringLiteral("☺")},
            {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("☁")},
            {QStringLiteral("wifi"), QStringLiteral("≋")},
            {QStringLiteral("battery.75percent"), QStringLiteral("▮")},
        };
        label->setTextFormat(Qt::PlainText);
        // A name without an entry shows a bullet instead of an empty label.
        label->setText(glyphs.value(name, QStringLiteral("•")));
        QFont glyphFont = label->font();
        // Sized in pixels, so the glyph matches the `size` that an image would have been given.
        glyphFont.setPixelSize(size);
        label->setFont(glyphFont);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

} // namespace onboarding

} // namespace voxlet
