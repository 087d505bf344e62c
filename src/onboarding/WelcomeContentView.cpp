/*
 * Builds the welcome pages from a WelcomeState and moves between them. State comes in through the
 * constructor or setState, and rebuild then makes all five pages anew, measures them and calls
 * rebuildFooter for the buttons. Clicks go out through the callbacks in WelcomeActions or move
 * m_step by way of advance and setStep; the view doesn't edit m_state itself, so a granted
 * permission shows only once a new state is passed in. m_step and m_isAskingForMicrophone live
 * outside the state and survive a rebuild. m_stepHeights and the page stack are both indexed by
 * the step's number, so their order has to match the enum.
 */
#include "onboarding/WelcomeContentView.h"

#include "app/ScreenFit.h"
#include "menubar/SymbolImage.h"
#include "onboarding/CloudConsentDisclosureView.h"
#include "onboarding/OnboardingWindow.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/async/StartTask.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace voxlet {

using onboarding::TextStyle;

// The range is checked before the cast, so the neighbours of the first and last steps can be asked
// for without a special case: 4 gives signIn, while 5 and -1 give nullopt. The upper bound has to
// move with the enum.
std::optional<WelcomeStep> welcomeStep(int rawValue) {
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<WelcomeStep>(rawValue);
}

// For intro this asks for step -1 and gets nullopt, which is how rebuildFooter knows to leave out
// the Back button.
std::optional<WelcomeStep> previousStep(WelcomeStep step) {
    return welcomeStep(static_cast<int>(step) - 1);
}

// For signIn this asks for step 5 and gets nullopt, so advance stays where it is on the last page.
std::optional<WelcomeStep> nextStep(WelcomeStep step) {
    return welcomeStep(static_cast<int>(step) + 1);
}

// holdToTalk wins over doublePress when both are set. With shortcut "F5" and only doublePress set,
// the result starts "Click into any text field, double-press F5 and speak. Double-press it again";
// the verb is kept in two forms because the second one opens a sentence.
QString WelcomeState::triggerSentence() const {
    if (holdToTalk)
        return QStringLiteral("Click into any text field, then hold ") + shortcut +
               QStringLiteral(" and speak. Let go, and your words appear where the cursor is.");
    const QString verb = doublePress ? QStringLiteral("double-press") : QStringLiteral("press");
    const QString again = doublePress ? QStringLiteral("Double-press") : QStringLiteral("Press");
    return QStringLiteral("Click into any text field, ") + verb + u' ' + shortcut +
           QStringLiteral(" and speak. ") + again +
           QStringLiteral(" it again, and your words appear where the cursor is.");
}

namespace {

constexpr int stepWidth = 520;
constexpr int sidePadding = 28;
// 520 less 28 on both sides leaves 464. Pages are fixed to this width, and their heights are
// measured for it.
constexpr int contentWidth = stepWidth - 2 * sidePadding;
// Counts the margins above and below the page as well, so rebuild takes 28 and 20 off before
// comparing it with a page's own height.
constexpr int minimumStepAreaHeight = 340;
const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);

QWidget* header(const QString& symbolName, const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* symbol = onboarding::symbol(symbolName, onboarding::accentColor(), 26, row);
    // The same 36 pixel symbol column and 12 pixel gap as in row(), so titles and row texts start
    // on one vertical line, 48 pixels in.
    symbol->setFixedWidth(36);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    QLabel* text = onboarding::label(title, TextStyle::title2, false, row);
    text->setFont(onboarding::font(TextStyle::title2, QFont::DemiBold));
    layout->addWidget(text, 1);
    return row;
}

QWidget* row(const QString& symbolName, QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* symbol = onboarding::symbol(symbolName, onboarding::secondaryColor(), 18, row);
    symbol->setFixedWidth(36);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // The content may arrive without a parent, as the trigger and menu columns in rebuild do; from
    // here on the row owns it and deletes it along with itself.
    content->setParent(row);
    layout->addWidget(content, 1);
    return row;
}

QWidget* statusLine(bool isOn, const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("welcome-status"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(onboarding::symbol(isOn ? QStringLiteral("checkmark.circle.fill")
                                              : QStringLiteral("exclamationmark.circle"),
                                         isOn ? green : orange, 16, line),
                      0, Qt::AlignTop);
    layout->addWidget(onboarding::label(text, TextStyle::body, false, line), 1);
    return line;
}

QLabel* keyCap(const QString& text, QWidget* parent) {
    auto* cap = new QLabel(text, parent);
    cap->setObjectName(QStringLiteral("welcome-key-cap"));
    // The shortcut's text comes from the state. Plain text keeps a character such as "<" from
    // being read as markup, which QLabel's automatic format could do.
    cap->setTextFormat(Qt::PlainText);
    cap->setFont(onboarding::font(TextStyle::body, QFont::Medium));
    const QColor outline = onboarding::secondaryColor();
    // The palette colour is written into the style sheet as numbers when the cap is made, so it
    // stays as it was until the next rebuild. The percent sign after 40 has no digit behind it, so
    // arg leaves it alone.
    cap->setStyleSheet(
        QStringLiteral("QLabel { padding: 4px 10px; background: palette(base);"
                       " border: 1px solid rgba(%1, %2, %3, 40%); border-radius: 6px; }")
            .arg(outline.red())
            .arg(outline.green())
            .arg(outline.blue()));
    // Maximum width keeps the cap as narrow as its text; otherwise the column's layout would
    // stretch it over the whole row.
    cap->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return cap;
}

// A miniature tray with nuvolet's microphone among the desktop's icons.
QWidget* trayPreview(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("tray-preview"));
    bar->setAccessibleName(QStringLiteral("nuvolet's microphone icon in the tray"));
    const QColor outline = onboarding::secondaryColor();
    // The selector names the object because QLabel derives from QFrame: a plain QFrame rule would
    // draw the border around the icons inside as well. It has to match the object name set above.
    bar->setStyleSheet(
        QStringLiteral("QFrame#tray-preview { background: palette(base);"
                       " border: 1px solid rgba(%1, %2, %3, 25%); border-radius: 5px; }")
            .arg(outline.red())
            .arg(outline.green())
            .arg(outline.blue()));
    bar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 3, 10, 3);
    layout->setSpacing(10);
    layout->addWidget(
        onboarding::symbol(QStringLiteral("wifi"), onboarding::secondaryColor(), 14, bar));
    auto* mic = new QLabel(bar);
    QColor accent = onboarding::accentColor();
    mic->setPixmap(
        symbolImage(QStringLiteral("mic"), QApplication::palette().color(QPalette::WindowText), 16)
            .pixmap(16, 16));
    mic->setStyleSheet(QStringLiteral("QLabel { padding: 1px 5px; border-radius: 4px;"
                                      " background: rgba(%1, %2, %3, 18%); }")
                           .arg(accent.red())
                           .arg(accent.green())
                           .arg(accent.blue()));
    layout->addWidget(mic);
    layout->addWidget(onboarding::symbol(QStringLiteral("battery.75percent"),
                                         onboarding::secondaryColor(), 14, bar));
    return bar;
}

// One dot per step, the current one in the accent colour.
class StepDots final : public QWidget {
public:
    // The current step is fixed for the life of the widget; rebuildFooter makes a new row of dots
    // whenever the step changes.
    StepDots(WelcomeStep current, QWidget* parent) : QWidget(parent), m_current(current) {
        setObjectName(QStringLiteral("welcome-step-dots"));
        setAccessibleName(QStringLiteral("Step %1 of 5").arg(static_cast<int>(current) + 1));
        // Five dots of 7 pixels with four gaps of 6 make 59. paintEvent steps by 13, a dot plus a
        // gap, so the last dot starts at 52 and ends exactly at 59; change the size and the
        // painting together.
        setFixedSize(5 * 7 + 4 * 6, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 5; ++i) {
            QColor color = onboarding::accentColor();
            if (i != static_cast<int>(m_current)) {
                color = QApplication::palette().color(QPalette::WindowText);
                // The other dots use the window's text colour at an opacity of 0.21. Both colours
                // are read on each paint, so a repaint picks up a changed palette.
                color.setAlphaF(0.35 * 0.6);
            }
            painter.setBrush(color);
            painter.drawEllipse(QRectF(i * 13, 0, 7, 7));
        }
    }

private:
    WelcomeStep m_current;
};

QPushButton* footerButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Keeps Qt from making a button the dialog default by itself; rebuildFooter chooses the
    // default through markDefaultAction.
    button->setAutoDefault(false);
    button->setMinimumHeight(30);
    // Leaves 16 pixels beyond the natural width but goes no lower than 80: a hint of 50 gives 80,
    // a hint of 100 gives 116. The text must already be set, as it is here, for the hint to count
    // it.
    button->setMinimumWidth(std::max(80, button->sizeHint().width() + 16));
    return button;
}

// The layout is a QVBoxLayout by contract: rebuild casts the pages' layouts back to that type to
// add stretches and aligned buttons. A null parent is fine where row() adopts the column
// afterwards.
QWidget* column(QWidget* parent, int spacing) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return page;
}

} // namespace

WelcomeContentView::WelcomeContentView(WelcomeState state, WelcomeActions actions,
                                       const OnboardingWindowEnvironment& environment,
                                       QLocale locale, QWidget* parent)
    : QWidget(parent), m_state(std::move(state)), m_actions(std::move(actions)),
      m_environment(environment), m_locale(std::move(locale)) {
    setObjectName(QStringLiteral("welcome-content"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area);
    // The top and bottom margins, 28 and 20, are repeated as plain numbers in rebuild where the
    // minimum page height is worked out; the two places have to agree.
    areaLayout->setContentsMargins(sidePadding, 28, sidePadding, 20);
    m_steps = new QStackedWidget(area);
    m_steps->setObjectName(QStringLiteral("welcome-steps"));
    areaLayout->addWidget(m_steps, 0, Qt::AlignTop);
    // On a low screen the step scrolls; the footer with its buttons stays in view.
    auto* scroll = new ContentScrollArea(area, this);
    scroll->setObjectName(QStringLiteral("welcome-scroll"));
    layout->addWidget(scroll, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_footer = new QWidget(this);
    m_footerLayout = new QHBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(sidePadding, 14, sidePadding, 14);
    m_footerLayout->setSpacing(10);
    layout->addWidget(m_footer);
    // Has to come last, since rebuild fills m_steps and, through rebuildFooter, m_footerLayout.
    rebuild();
}

// Swaps the height of the page shown for that of the largest, so the hint doesn't depend on the
// current step. The base hint is taken to include m_steps at its fixed height, which
// minimumHeight() reads back. With pages of 292 and 410 and the first one shown, a base hint of
// 500 becomes 618. The empty check matters because max_element would return end() and must not be
// dereferenced then.
QSize WelcomeContentView::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (!m_stepHeights.empty())
        hint.rheight() += *std::max_element(m_stepHeights.begin(), m_stepHeights.end()) -
                          m_steps->minimumHeight();
    return hint;
}

// An equal state returns early, so repeated updates don't replace the widgets under the user's
// pointer or keyboard focus. After a real change the same step stays on screen, because m_step
// isn't part of the state.
void WelcomeContentView::setState(const WelcomeState& state) {
    if (state == m_state)
        return;
    m_state = state;
    rebuild();
}

void WelcomeContentView::rebuild() {
    // Widgets taken down here may be the sender of the click being handled: they go later.
    while (m_steps->count() > 0) {
        QWidget* page = m_steps->widget(0);
        // removeWidget takes the page out of the stack but neither deletes it nor changes its
        // parent, so the page is hidden and detached by hand. Each pass lowers the count, which
        // ends the loop.
        m_steps->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
        page->deleteLater();
    }
    const WelcomeState& s = m_state;

    // intro
    QWidget* intro = column(m_steps, 18);
    intro->layout()->addWidget(
        header(QStringLiteral("waveform"), QStringLiteral("Welcome to nuvolet"), intro));
    intro->layout()->addWidget(onboarding::label(
        QStringLiteral("nuvolet types what you say into any app on your computer."),
        TextStyle::title3, false, intro));
    // Made without a parent because row() takes it over a few lines below.
    QWidget* trigger = column(nullptr, 8);
    trigger->layout()->addWidget(keyCap(s.shortcut, trigger));
    QLabel* sentence = onboarding::label(s.triggerSentence(), TextStyle::body, false, trigger);
    sentence->setObjectName(QStringLiteral("welcome-trigger-sentence"));
    trigger->layout()->addWidget(sentence);
    intro->layout()->addWidget(row(QStringLiteral("keyboard"), trigger, intro));
    QWidget* menu = column(nullptr, 8);
    if (s.hasTray)
        menu->layout()->addWidget(trayPreview(menu));
    QLabel* home = onboarding::label(
        s.hasTray ? QStringLiteral("nuvolet lives in the tray (or panel) of your desktop, usually "
                                   "at a corner of the screen. Click its microphone icon to sign "
                                   "in, start a recording, or open Settings. The icon turns red "
                                   "while nuvolet is listening.")
                  : QStringLiteral("Your desktop shows no tray, so nuvolet opens as a window of "
                                   "its own: there you sign in, start a recording, or open "
                                   "Settings. Starting nuvolet again brings the window back."),
        TextStyle::body, false, menu);
    home->setObjectName(QStringLiteral("welcome-home"));
    menu->layout()->addWidget(home);
    intro->layout()->addWidget(row(QStringLiteral("menubar.rectangle"), menu, intro));

    // consent
    QWidget* consent = column(m_steps, 16);
    // The privacy policy address is looked up through the environment's bundle when there is one
    // and falls back to the store's own lookup otherwise, so a null bundle is allowed here.
    consent->layout()->addWidget(new CloudConsentDisclosureView(
        m_environment.workspace,
        m_environment.bundle ? CloudProcessingConsentStore::privacyPolicyURL(*m_environment.bundle)
                             : CloudProcessingConsentStore::privacyPolicyURL(),
        consent));
    if (s.consentGiven)
        consent->layout()->addWidget(statusLine(
            true, CloudProcessingConsentStore::statusText(s.consentDate, m_locale), consent));

    // microphone
    QWidget* microphone = column(m_steps, 18);
    microphone->layout()->addWidget(
        header(QStringLiteral("mic"), QStringLiteral("Let nuvolet hear you"), microphone));
    microphone->layout()->addWidget(onboarding::label(
        QStringLiteral("nuvolet listens only while you dictate: while you hold the shortcut, or "
                       "after you choose Start Recording. When you continue, nuvolet checks that "
                       "the sound system lists a microphone."),
        TextStyle::body, false, microphone));
    // Nothing is added while access is undetermined; the request starts only when the user
    // continues, in continueFromMicrophone.
    switch (s.microphone) {
    case MicrophoneAccess::notDetermined:
        break;
    case MicrophoneAccess::granted:
        microphone->layout()->addWidget(
            statusLine(true, QStringLiteral("Microphone access is on."), microphone));
        break;
    case MicrophoneAccess::denied: {
        // Holds the name of the sound settings if the session offers them, and decides two things:
        // how the sentence ends and whether there is a button. With "Sound" the text ends "or turn
        // it on, or choose it in Sound."; without a name it ends "or turn it on."
        const std::optional<QString>& sound = s.fixes.soundSettings;
        microphone->layout()->addWidget(statusLine(
            false,
            QStringLiteral("No microphone found: the sound system lists no input device. Connect "
                           "a microphone or turn it on") +
                (sound ? QStringLiteral(", or choose it in ") + *sound + QStringLiteral(".")
                       : QStringLiteral(".")),
            microphone));
        if (!sound)
            break;
        QPushButton* open = footerButton(QStringLiteral("Open Sound Settings"),
                                         QStringLiteral("open-microphone-settings"), microphone);
        connect(open, &QPushButton::clicked, this, [this] {
            // The callbacks are optional, and calling an empty std::function throws, so the check
            // is made at the moment of the click.
            if (m_actions.openMicrophoneSettings)
                m_actions.openMicrophoneSettings();
        });
        // The cast is needed because QLayout::addWidget takes no alignment. Left alignment keeps
        // the button at its own width instead of stretching it across the page.
        static_cast<QVBoxLayout*>(microphone->layout())->addWidget(open, 0, Qt::AlignLeft);
        break;
    }
    }

    // accessibility
    QWidget* accessibility = column(m_steps, 18);
    accessibility->layout()->addWidget(
        header(QStringLiteral("accessibility"),
               QStringLiteral("Optional: the shortcut and automatic pasting"), accessibility));
    accessibility->layout()->addWidget(onboarding::label(
        QStringLiteral("Accessibility access lets nuvolet notice ") + s.shortcut +
            QStringLiteral(" while you work in other apps, and paste your words for you."),
        TextStyle::body, false, accessibility));
    accessibility->layout()->addWidget(
        onboarding::label((s.hasTray ? QStringLiteral("Without it, start and stop dictation from "
                                                      "the tray icon. ")
                                     : QStringLiteral("Without it, start and stop dictation in "
                                                      "nuvolet's window. ")) +
                              QStringLiteral("Your words are copied, and you press Ctrl+V "
                                             "(Ctrl+Shift+V in a terminal) to paste them."),
                          TextStyle::body, true, accessibility));
    if (s.accessibilityOn) {
        accessibility->layout()->addWidget(
            statusLine(true, QStringLiteral("Accessibility access is on."), accessibility));
    } else {
        // Button title and hint are taken from one PermissionRow built with the session's fixes,
        // so the two fit each other. When the row has no primary action the button is left out,
        // but the hint still appears.
        const PermissionRow row = PermissionRow::accessibility(false, true, false, s.fixes);
        if (row.primaryAction != PermissionRow::PrimaryAction::none) {
            QPushButton* open =
                footerButton(actionTitle(row.primaryAction, false),
                             QStringLiteral("turn-on-accessibility"), accessibility);
            connect(open, &QPushButton::clicked, this, [this] {
                if (m_actions.requestAccessibility)
                    m_actions.requestAccessibility();
            });
            static_cast<QVBoxLayout*>(accessibility->layout())->addWidget(open, 0, Qt::AlignLeft);
        }
        QLabel* hint = onboarding::label(row.hint, TextStyle::callout, true, accessibility);
        hint->setObjectName(QStringLiteral("welcome-accessibility-hint"));
        accessibility->layout()->addWidget(hint);
    }

    // sign-in
    QWidget* signIn = column(m_steps, 18);
    // The presence of the address alone decides between the closing page and the sign-in page.
    // Only the latter has the tray preview and the button that opens the menu or window.
    if (s.signedInEmail) {
        signIn->layout()->addWidget(
            header(QStringLiteral("checkmark.circle"), QStringLiteral("You're ready"), signIn));
        QLabel* signedIn =
            onboarding::label(QStringLiteral("You're signed in as ") + *s.signedInEmail +
                                  QStringLiteral(". Click into any text field and "
                                                 "start dictating."),
                              TextStyle::body, false, signIn);
        signedIn->setObjectName(QStringLiteral("welcome-signed-in"));
        signIn->layout()->addWidget(signedIn);
    } else {
        signIn->layout()->addWidget(header(QStringLiteral("person.crop.circle"),
                                           QStringLiteral("Sign in to start"), signIn));
        signIn->layout()->addWidget(onboarding::label(
            s.hasTray ? QStringLiteral("Click nuvolet's microphone icon in the tray and sign in. "
                                       "Then dictate into any app.")
                      : QStringLiteral("Sign in in nuvolet's window. Then dictate into any app."),
            TextStyle::body, false, signIn));
        auto* signInLayout = static_cast<QVBoxLayout*>(signIn->layout());
        if (s.hasTray)
            signInLayout->addWidget(trayPreview(signIn), 0, Qt::AlignLeft);
        QPushButton* open = footerButton(s.hasTray ? QStringLiteral("Open nuvolet menu")
                                                   : QStringLiteral("Open nuvolet window"),
                                         QStringLiteral("open-menu"), signIn);
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_actions.openMenu)
                m_actions.openMenu();
        });
        signInLayout->addWidget(open, 0, Qt::AlignLeft);
    }
    // Placed after both branches on purpose: someone who is signed in but chose Not Now on the
    // consent step gets this notice too.
    if (!s.consentGiven)
        signIn->layout()->addWidget(onboarding::label(
            QStringLiteral("You haven't allowed cloud dictation yet, so nuvolet will ask you the "
                           "first time you dictate."),
            TextStyle::callout, true, signIn));

    // Every step at full height; the window takes the size of the largest, and the area that
    // of the step shown, so that a short step never scrolls.
    m_stepHeights.clear();
    // The order here must be that of the WelcomeStep values. The position in this list becomes
    // both the stack index and the index in m_stepHeights, and both are later looked up with the
    // step's number.
    for (QWidget* page : {intro, consent, microphone, accessibility, signIn}) {
        // The stretch takes up the spare height on a short page, so its content stays at the top
        // instead of spreading out.
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
        page->setFixedWidth(contentWidth);
        // The page gets at least 340 - 28 - 20 = 292 pixels: one that needs 250 is given 292, one
        // that needs 410 keeps 410. Wrapped text makes the height depend on the width, so it is
        // asked for at contentWidth; the size hint serves only layouts without that dependence.
        m_stepHeights.push_back(std::max(minimumStepAreaHeight - 28 - 20,
                                         page->layout()->hasHeightForWidth()
                                             ? page->layout()->heightForWidth(contentWidth)
                                             : page->sizeHint().height()));
        m_steps->addWidget(page);
    }
    // Works only after the loop, when there is a height for every step. The step from before the
    // rebuild is put back, together with its height.
    m_steps->setFixedSize(contentWidth, m_stepHeights[static_cast<std::size_t>(m_step)]);
    m_steps->setCurrentIndex(static_cast<int>(m_step));
    // The buttons depend on the state as well as on the step: once consent is given, for instance,
    // Not Now and Allow give way to Continue.
    rebuildFooter();
}

void WelcomeContentView::rebuildFooter() {
    // takeAt hands over the layout item, which has to be deleted here, but deleting it doesn't
    // delete its widget. The stretch is an item without a widget. Widgets go through deleteLater,
    // because the button whose click led here may be among them.
    while (QLayoutItem* item = m_footerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_footerLayout->addWidget(new StepDots(m_step, m_footer), 0, Qt::AlignVCenter);
    m_footerLayout->addStretch(1);
    std::vector<QPushButton*> buttons;
    // Back is left out of the buttons list, so it can't be picked as the default action below.
    if (previousStep(m_step)) {
        QPushButton* back = footerButton(QStringLiteral("Back"), QStringLiteral("back"), m_footer);
        connect(back, &QPushButton::clicked, this, [this] {
            // The step is worked out again at the click instead of being captured.
            if (const auto previous = previousStep(m_step))
                setStep(*previous);
        });
        m_footerLayout->addWidget(back);
    }
    // Holding buttons by reference is fine only because add is called within this function; it
    // must not be captured by a click handler. The button is returned so that the microphone step
    // can disable it.
    const auto add = [this, &buttons](const QString& text, const QString& name,
                                      std::function<void()> action) {
        QPushButton* button = footerButton(text, name, m_footer);
        connect(button, &QPushButton::clicked, this, std::move(action));
        m_footerLayout->addWidget(button);
        buttons.push_back(button);
        return button;
    };
    switch (m_step) {
    case WelcomeStep::intro:
        add(QStringLiteral("Continue"), QStringLiteral("continue"), [this] { advance(); });
        break;
    case WelcomeStep::consent:
        if (m_state.consentGiven) {
            add(QStringLiteral("Continue"), QStringLiteral("continue"), [this] { advance(); });
        } else {
            add(QStringLiteral("Not Now"), QStringLiteral("not-now"), [this] { advance(); });
            // The callback runs before the step changes. If it leads to setState, rebuild replaces
            // this very button during its own click; the deferred deletion keeps the handler
            // alive, and since m_step is untouched, advance still goes from consent to microphone.
            add(QStringLiteral("Allow"), QStringLiteral("allow"), [this] {
                if (m_actions.allowConsent)
                    m_actions.allowConsent();
                advance();
            });
        }
        break;
    case WelcomeStep::microphone:
        // Disabled while a request is running. The flag is read only when the footer is built, so
        // code that changes it has to call rebuildFooter or advance afterwards.
        add(QStringLiteral("Continue"), QStringLiteral("continue"), [this] {
            continueFromMicrophone();
        })->setEnabled(!m_isAskingForMicrophone);
        break;
    case WelcomeStep::accessibility:
        if (m_state.accessibilityOn)
            add(QStringLiteral("Continue"), QStringLiteral("continue"), [this] { advance(); });
        else
            add(QStringLiteral("Skip"), QStringLiteral("skip"), [this] { advance(); });
        break;
    case WelcomeStep::signIn:
        add(QStringLiteral("Done"), QStringLiteral("done"), [this] {
            if (m_actions.finish)
                m_actions.finish();
        });
        break;
    }
    // The last button added is the forward one, so on the consent step Allow becomes the default
    // and not Not Now.
    if (!buttons.empty())
        OnboardingWindow::markDefaultAction(buttons.back());
}

void WelcomeContentView::setStep(WelcomeStep step) {
    const bool changed = step != m_step;
    // m_step is set before rebuildFooter, which reads it for the dots and the buttons. The height
    // is changed along with the page so that the scroll area measures the page shown and not the
    // one before it.
    m_step = step;
    m_steps->setFixedHeight(m_stepHeights[static_cast<std::size_t>(step)]);
    m_steps->setCurrentIndex(static_cast<int>(step));
    rebuildFooter();
    if (!changed)
        return;
    // The new step fades in, ease-in-out over 0.15 s.
    QWidget* page = m_steps->currentWidget();
    // The page owns the effect and the effect owns the animation, so a rebuild in the middle of a
    // fade takes both away with the page. Installing a new effect deletes the page's earlier one,
    // so coming back to a page within the 150 ms starts its fade afresh.
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(0);
    page->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QPropertyAnimation::finished, page,
                     [page] { page->setGraphicsEffect(nullptr); });
    animation->start();
}

void WelcomeContentView::advance() {
    if (const auto next = nextStep(m_step))
        setStep(*next);
}

// Asks only when access is undetermined and there is a callback to ask with; otherwise it moves
// straight on. Denied access moves on as well, so a missing microphone doesn't hold the user on
// this step.
void WelcomeContentView::continueFromMicrophone() {
    if (m_isAskingForMicrophone)
        return;
    if (m_state.microphone != MicrophoneAccess::notDetermined || !m_actions.requestMicrophone) {
        advance();
        return;
    }
    // Set before the task starts: a request that finishes without suspending clears the flag
    // inside the startTask line, and setting it afterwards would leave Continue disabled. The
    // footer is rebuilt first for the same reason, so that it shows the disabled button only while
    // the request is open.
    m_isAskingForMicrophone = true;
    rebuildFooter();
    platform::startTask(askForMicrophone(this, m_actions.requestMicrophone),
                        QStringLiteral("welcome microphone request"));
}

// Static, with a QPointer and its own copy of the callback, because the coroutine can outlive the
// view. A member coroutine would keep a raw this and could touch a destroyed object after the
// wait.
QCoro::Task<> WelcomeContentView::askForMicrophone(QPointer<WelcomeContentView> self,
                                                   std::function<QCoro::Task<>()> request) {
    // The request runs to its end whatever happens to the view; the view steps only while it
    // is still there.
    std::exception_ptr failure;
    try {
        co_await request();
    } catch (...) {
        // The exception is kept instead of leaving at once, so that a failed request also clears
        // the flag and moves the view on. It is rethrown at the end, so the failure still reaches
        // the task handed to startTask.
        failure = std::current_exception();
    }
    if (self) {
        self->m_isAskingForMicrophone = false;
        // Back works while the request is running, so the user may be on another step by now.
        // Someone who went back to consent stays there, with the footer rebuilt; advancing
        // regardless would push them off a page they chose.
        if (self->m_step == WelcomeStep::microphone)
            self->advance();
        else
            self->rebuildFooter();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace voxlet
