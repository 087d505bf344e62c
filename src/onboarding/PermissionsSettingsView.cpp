/*
 * Shows the permissions pane: a row per permission with its status and action, the time of the
 * last check, and a folding troubleshooting part that can reset a permission. The pane asks
 * AppState to check again, and the permission manager's change signals lead to updateRows, which
 * builds fresh row data and hands it to the row views. A row only reports a click; the pane
 * decides what to call on AppState. A reset runs as a coroutine that may outlast the pane, so it
 * holds guarded pointers, and m_isResetting keeps the action and reset buttons disabled until its
 * result is in.
 */
#include "onboarding/PermissionsSettingsView.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/async/StartTask.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/privacyreset/PrivacyResetTool.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace voxlet {

namespace {

// In logical units; statusSymbol multiplies it by the device pixel ratio for the real pixmap size.
constexpr int iconSize = 20;

const QColor green(52, 199, 89);

// The name is only stored as a property on the icon label by setRow; the picture itself comes from
// statusSymbol, so a new status needs a case in both.
QString symbolName(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::granted:
        return QStringLiteral("checkmark.circle.fill");
    case PermissionStatus::notGranted:
        return QStringLiteral("xmark.circle.fill");
    case PermissionStatus::notAsked:
        break;
    }
    return QStringLiteral("questionmark.circle.fill");
}

// A refusal is shown as an error only when the permission is needed; an optional one that is off
// gets the quieter secondary tone. A permission not asked for yet gets the warning tone, whatever
// its requirement.
QColor statusColor(const PermissionRow& row, const QWidget& widget) {
    switch (row.status) {
    case PermissionStatus::granted:
        return green;
    case PermissionStatus::notGranted:
        return captionColor(widget, row.requirement == PermissionRow::Requirement::needed
                                        ? CaptionTone::error
                                        : CaptionTone::secondary);
    case PermissionStatus::notAsked:
        break;
    }
    return captionColor(widget, CaptionTone::warning);
}

// A filled circle in `color` with a white check, cross or question mark.
QPixmap statusSymbol(PermissionStatus status, const QColor& color, qreal ratio) {
    // The pixmap is made in device pixels but painted in logical units: at a ratio of 2 it holds
    // 40 by 40 pixels, while the drawing below still works on a 20 by 20 area.
    QPixmap pixmap(QSize(iconSize, iconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so the corners outside the circle must be cleared.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = iconSize;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // One unit of margin on each side keeps the smoothed edge inside the pixmap: the circle runs
    // from 1 to 19.
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    // The mark is sized relative to the icon: at 20 units the stroke is 2 wide.
    QPen mark(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    switch (status) {
    case PermissionStatus::granted:
        // At 20 units the check runs from (6, 10.4) down to (8.8, 13.2) and up to (14.2, 7.2).
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.44, s * 0.66),
                                  QPointF(s * 0.71, s * 0.36)}));
        break;
    case PermissionStatus::notGranted:
        p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
        break;
    case PermissionStatus::notAsked: {
        // The first curve arches from (7.4, 7.6) over to (12.8, 7.6), the second bends back to the
        // middle and ends at (10, 12).
        QPainterPath hook;
        hook.moveTo(s * 0.37, s * 0.38);
        hook.cubicTo(s * 0.37, s * 0.2, s * 0.64, s * 0.2, s * 0.64, s * 0.38);
        hook.cubicTo(s * 0.64, s * 0.5, s * 0.5, s * 0.5, s * 0.5, s * 0.6);
        p.drawPath(hook);
        // With a round cap, a single point comes out as a dot as wide as the stroke, centred at
        // (10, 15).
        p.drawPoint(QPointF(s * 0.5, s * 0.75));
        break;
    }
    }
    // The painter is still in scope at the return, so it must let go of the pixmap first.
    p.end();
    return pixmap;
}

// Changes a copy of the label's own palette, so its other colours are kept.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// MARK: - Row

PermissionRowView::PermissionRowView(PermissionKind kind, QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_title(plainLabel({}, this)),
      m_status(plainLabel({}, this)), m_optional(plainLabel(QStringLiteral("Optional"), this)),
      m_purpose(makeCaption({}, this)), m_hint(makeCaption({}, this)),
      m_note(makeCaption(QStringLiteral("Choose Continue to let nuvolet use it."), this)),
      m_action(new QPushButton(this)) {
    // Set ahead of the first setRow, so the row knows its kind from the start. The kind's raw
    // value also ends every object name below, which keeps the names of different rows apart.
    m_row.kind = kind;
    const QString raw = rawValue(kind);
    setObjectName(QStringLiteral("permission-row-") + raw);
    m_icon->setObjectName(QStringLiteral("permission-icon-") + raw);
    m_icon->setFixedWidth(24);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The icon says nothing of its own to a screen reader, since setRow puts title and status into
    // the row's accessible name.
    m_icon->setAccessibleName({});
    m_status->setObjectName(QStringLiteral("permission-status-") + raw);
    m_hint->setObjectName(QStringLiteral("permission-hint-") + raw);
    m_note->setObjectName(QStringLiteral("permission-note-") + raw);
    m_action->setObjectName(QStringLiteral("permission-action-") + raw);
    m_optional->setObjectName(QStringLiteral("permission-optional-") + raw);

    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    QFont statusFont = captionFont(*this);
    statusFont.setWeight(QFont::Medium);
    m_status->setFont(statusFont);
    QFont secondCaption = captionFont(*this);
    // A font set in pixels reports -1 here, and scaling that would give a size Qt rejects.
    if (secondCaption.pointSizeF() > 0)
        secondCaption.setPointSizeF(secondCaption.pointSizeF() * 0.9);
    m_optional->setFont(secondCaption);
    setTextColor(m_optional, captionColor(*this, CaptionTone::secondary));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(m_icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(m_title);
    line->addWidget(m_status);
    line->addWidget(m_optional);
    line->addStretch(1);
    text->addLayout(line);
    text->addWidget(m_purpose);
    text->addWidget(m_hint);
    text->addWidget(m_note);
    // The stretch gives the text column the spare width, which keeps the button at the right edge.
    layout->addLayout(text, 1);
    layout->addSpacing(8);
    layout->addWidget(m_action, 0, Qt::AlignTop);

    // m_row is read at the time of the click, so the signal carries the action of the latest
    // setRow, matching the title the button then shows.
    connect(m_action, &QPushButton::clicked, this,
            [this] { emit actionTriggered(m_row.kind, m_row.primaryAction); });
}

// Replaces everything the row shows, so it can be called with any status after any other and no
// earlier hint, note or button is left behind.
void PermissionRowView::setRow(const PermissionRow& row, bool isBusy) {
    m_row = row;
    const QColor color = statusColor(row, *this);
    // The ratio is read on each call, so the icon is redrawn for the screen the row is on at that
    // time.
    m_icon->setPixmap(statusSymbol(row.status, color, devicePixelRatioF()));
    m_icon->setProperty("symbol", symbolName(row.status));
    m_title->setText(row.title);
    m_status->setText(statusLabel(row.status));
    setTextColor(m_status, color);
    m_optional->setVisible(row.requirement == PermissionRow::Requirement::optional);
    m_purpose->setText(row.purpose);
    m_hint->setText(row.hint);
    m_hint->setVisible(!row.hint.isEmpty());
    // The note names the Continue choice, so it shows only in an App Store build and only while
    // the button would ask for the permission.
    m_note->setVisible(row.isAppStore && row.primaryAction == PermissionRow::PrimaryAction::allow);
    m_action->setText(actionTitle(row.primaryAction, row.isAppStore));
    m_action->setVisible(row.primaryAction != PermissionRow::PrimaryAction::none);
    // `isBusy` disables the button but leaves it in place, so the row does not change its layout
    // during a reset.
    m_action->setEnabled(!isBusy);
    setAccessibleName(row.title + QStringLiteral(", ") + statusLabel(row.status));
}

// MARK: - Pane

PermissionsSettingsView::PermissionsSettingsView(AppState& appState, Environment environment,
                                                 QWidget* parent)
    : SettingsPaneWidget(appState, parent), m_environment(std::move(environment)) {
    // Empty members take their live defaults before anything below uses them: the clock is read a
    // few lines on, and the reset tool and bundle decide which troubleshooting buttons exist.
    if (!m_environment.clock)
        m_environment.clock = platform::Clock::system();
    if (!m_environment.resetTool)
        m_environment.resetTool = platform::PrivacyResetTool::live();
    if (!m_environment.pasteboard)
        m_environment.pasteboard = platform::Pasteboard::general();
    // BundleInfo::main() returns a reference to an object this pane does not own, so the deleter
    // does nothing. The default one would try to delete it.
    if (!m_environment.bundle)
        m_environment.bundle = std::shared_ptr<const platform::BundleInfo>(
            &platform::BundleInfo::main(), [](const platform::BundleInfo*) {});
    m_locale = m_environment.locale.value_or(QLocale());
    // Gives the check line a time to show before the first refresh.
    m_lastCheck = m_environment.clock->now();

    auto* form = new SettingsForm(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form);

    // Rows.
    QGroupBox* rowsSection = form->addSection();
    QVBoxLayout* rows = SettingsForm::rows(rowsSection);
    // A view is made for each kind up front and stays for the life of the pane; updateRows only
    // refills these views and relies on finding one for every row it gets.
    for (PermissionKind kind : allPermissionKinds()) {
        auto* row = new PermissionRowView(kind, rowsSection);
        connect(row, &PermissionRowView::actionTriggered, this,
                &PermissionsSettingsView::runRowAction);
        m_rows[kind] = row;
        rows->addWidget(row);
    }
    // The wording is picked once, as the kind of build does not change while the program runs.
    m_footer = makeCaption(
        isAppStoreBuild()
            ? QStringLiteral("Shortcuts work without any permission. Accessibility only lets "
                             "nuvolet paste for you; without it your words are copied and you "
                             "press Ctrl+V (Ctrl+Shift+V in a terminal).")
            : QStringLiteral("A modifier key on its own, such as Right Alt, works without "
                             "Accessibility. A key combination, and pasting your words for you, "
                             "need it."),
        rowsSection);
    m_footer->setObjectName(QStringLiteral("permissions-footer"));
    rows->addWidget(m_footer);

    // Check line.
    QGroupBox* checkSection = form->addSection();
    auto* checkLine = new QHBoxLayout;
    auto* checkAgainButton = new QPushButton(QStringLiteral("Check again"), checkSection);
    checkAgainButton->setObjectName(QStringLiteral("permissions-check-again"));
    connect(checkAgainButton, &QPushButton::clicked, this, &PermissionsSettingsView::checkAgain);
    m_checkedLabel = makeCaption({}, checkSection);
    m_checkedLabel->setObjectName(QStringLiteral("lastCheck"));
    // Keeps the short line with the time in one piece beside the button.
    m_checkedLabel->setWordWrap(false);
    checkLine->addWidget(checkAgainButton);
    checkLine->addWidget(m_checkedLabel);
    checkLine->addStretch(1);
    SettingsForm::rows(checkSection)->addLayout(checkLine);

    // Troubleshooting.
    QGroupBox* troubleSection = form->addSection();
    QVBoxLayout* trouble = SettingsForm::rows(troubleSection);
    // Its checked state is the open state of the section: the toggled handler below turns the
    // arrow and shows or hides the content.
    m_troubleshootingToggle = new QToolButton(troubleSection);
    m_troubleshootingToggle->setObjectName(QStringLiteral("permissions-troubleshooting"));
    m_troubleshootingToggle->setText(QStringLiteral("Troubleshooting"));
    m_troubleshootingToggle->setCheckable(true);
    m_troubleshootingToggle->setAutoRaise(true);
    m_troubleshootingToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_troubleshootingToggle->setArrowType(Qt::RightArrow);
    // A disclosure line, not a button that stays pressed while open.
    m_troubleshootingToggle->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    trouble->addWidget(m_troubleshootingToggle);

    m_troubleshootingContent = new QWidget(troubleSection);
    m_troubleshootingContent->setObjectName(QStringLiteral("isTroubleshootingOpen"));
    auto* content = new QVBoxLayout(m_troubleshootingContent);
    content->setContentsMargins(0, 6, 0, 0);
    content->setSpacing(10);
    // Decides two things below: the wording about the reset, and whether the microphone gets a
    // reset button.
    const bool perAppList = m_environment.resetTool->keepsPerAppAnswers();
    QLabel* explanation = makeCaption(
        QStringLiteral("If a permission looks on but nuvolet says it is off: the microphone counts "
                       "as allowed when the sound system lists an input device, and "
                       "Accessibility when your session's accessibility support is on and apps "
                       "may post keys (an X11 session)."),
        m_troubleshootingContent);
    // Captions are given the normal text colour here because these are instructions to read, not
    // side notes.
    setTextColor(explanation, palette().color(QPalette::WindowText));
    content->addWidget(explanation);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(4);
    // The place is named in the first step when the desktop has a known one; otherwise the step
    // speaks of sound settings in general.
    const std::optional<QString> sound = appState.desktopSettingsPlace(SettingsPane::microphone);
    const QStringList stepTexts{
        QStringLiteral("Check that the microphone is plugged in, switched on and not muted") +
            (sound ? QStringLiteral(", and that ") + *sound + QStringLiteral(" lists it.")
                   : QStringLiteral(", and that your sound settings list it.")),
        QStringLiteral("For Accessibility, use the button on its row, then Check again."),
        QStringLiteral("If it stays off, quit nuvolet and open it again.")};
    for (int i = 0; i < stepTexts.size(); ++i) {
        // The number is put in front by hand, counting from 1, so reordering the list renumbers
        // the steps.
        QLabel* step = makeCaption(QString::number(i + 1) + QStringLiteral(". ") + stepTexts[i],
                                   m_troubleshootingContent);
        step->setObjectName(QStringLiteral("permissions-step"));
        setTextColor(step, palette().color(QPalette::WindowText));
        steps->addWidget(step);
    }
    content->addLayout(steps);
    content->addWidget(makeCaption(
        perAppList ? QStringLiteral("Or let nuvolet reset it for you. The reset only forgets this "
                                    "app's answer, then asks again.")
                   : QStringLiteral("This system keeps no permission list per app, so there is "
                                    "nothing to remove. Reset Accessibility forgets that nuvolet "
                                    "asked for it, so that it asks again."),
        m_troubleshootingContent));

    for (PermissionKind kind : allPermissionKinds()) {
        // Without a per-app list a microphone reset would forget nothing.
        if (kind == PermissionKind::microphone && !perAppList)
            continue;
        auto* line = new QHBoxLayout;
        auto* reset = new QPushButton(kind == PermissionKind::microphone
                                          ? QStringLiteral("Reset microphone and ask again")
                                          : QStringLiteral("Reset Accessibility and ask again"),
                                      m_troubleshootingContent);
        reset->setObjectName(QStringLiteral("permissions-reset-") + rawValue(kind));
        connect(reset, &QPushButton::clicked, this, [this, kind] { resetAndAskAgain(kind); });
        // Only buttons that were really made are entered, which is why setResetting walks this map
        // instead of looking up each kind.
        m_resetButtons[kind] = reset;
        line->addWidget(reset);
        // A command to copy only where the system has one.
        if (TCCResetCommand::forKind(kind, *m_environment.bundle)
                .commandText(*m_environment.resetTool)) {
            auto* copy = new QPushButton(QStringLiteral("Copy command"), m_troubleshootingContent);
            copy->setObjectName(QStringLiteral("permissions-copy-") + rawValue(kind));
            connect(copy, &QPushButton::clicked, this, [this, kind] { copyCommand(kind); });
            line->addWidget(copy);
        }
        line->addStretch(1);
        content->addLayout(line);
    }
    m_message = makeCaption({}, m_troubleshootingContent);
    m_message->setObjectName(QStringLiteral("permissions-troubleshooting-message"));
    // Stays hidden until setTroubleshootingMessage has something to show, so that it leaves no
    // gap.
    m_message->setVisible(false);
    content->addWidget(m_message);
    // Matches the unchecked toggle and its right arrow. The toggled signal comes only with a
    // change, so the closed state has to be set by hand.
    m_troubleshootingContent->setVisible(false);
    trouble->addWidget(m_troubleshootingContent);
    connect(m_troubleshootingToggle, &QToolButton::toggled, this, [this](bool open) {
        m_troubleshootingToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_troubleshootingContent->setVisible(open);
    });

    // Each of these can change what a row says or offers, and each leads to a full updateRows.
    // With `this` as the receiver, the connections end with the pane.
    PermissionManager& manager = appState.permissionManager();
    connect(&manager, &PermissionManager::microphoneAuthorizationChanged, this,
            &PermissionsSettingsView::updateRows);
    connect(&manager, &PermissionManager::hasAccessibilityPermissionChanged, this,
            &PermissionsSettingsView::updateRows);
    connect(&manager, &PermissionManager::hasAskedForAccessibilityChanged, this,
            &PermissionsSettingsView::updateRows);
    connect(&manager, &PermissionManager::canTurnOnAccessibilityChanged, this,
            &PermissionsSettingsView::updateRows);
    // Covers a return from the desktop's settings, where a permission may just have been changed.
    // A pane that is not on view skips this, as paneAppeared refreshes anyway.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive && isAppeared())
                    refresh();
            });

    // The signals report only later changes, so the first contents are filled in here, after the
    // row views and the check label exist.
    updateRows();
    updateCheckLine();
}

PermissionsSettingsView::~PermissionsSettingsView() = default;

// A sandboxed build is treated like an App Store build even when it was not compiled as one; this
// affects the footer, the rows and the button titles.
bool PermissionsSettingsView::isAppStoreBuild() const {
    const BuildEnvironment& build = appState().buildEnvironment();
    return build.isCompiledForAppStore || build.isSandboxed;
}

// Checks at once, so that the pane does not show old answers until the timer first fires.
void PermissionsSettingsView::paneAppeared() {
    refresh();
    m_refreshLoop =
        m_environment.clock->startTimer(refreshInterval, true, this, [this] { refresh(); });
}

// Lets go of the timer that paneAppeared stored, so that the regular checks belong to the time the
// pane is on view.
void PermissionsSettingsView::paneDisappeared() {
    m_refreshLoop.reset();
}

// The rows are not touched here: they follow the manager's signals. The time is updated on each
// call, so the user sees that a check took place even when no answer changed.
void PermissionsSettingsView::refresh() {
    appState().refreshPermissions(QStringLiteral("permissions-tab"));
    m_lastCheck = m_environment.clock->now();
    updateCheckLine();
}

void PermissionsSettingsView::checkAgain() {
    refresh();
}

void PermissionsSettingsView::updateRows() {
    const QList<PermissionRow> rows = PermissionRow::rows(
        appState().permissionManager(), isAppStoreBuild(), appState().permissionFixes());
    for (const PermissionRow& row : rows)
        m_rows.at(row.kind)->setRow(row, m_isResetting);
}

void PermissionsSettingsView::updateCheckLine() {
    m_checkedLabel->setText(
        QStringLiteral("Checked ") +
        m_locale.toString(m_lastCheck.toLocalTime().time(), QLocale::ShortFormat));
}

// The flag is set before updateRows, which passes it on to every row. The reset buttons are not
// part of a row and are switched separately.
void PermissionsSettingsView::setResetting(bool resetting) {
    m_isResetting = resetting;
    for (const auto& [kind, button] : m_resetButtons)
        button->setEnabled(!resetting);
    updateRows();
}

// No value hides the line. The label sits inside the folding part, so a message is seen only while
// that part is open.
void PermissionsSettingsView::setTroubleshootingMessage(const std::optional<QString>& message) {
    m_troubleshootingMessage = message;
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

void PermissionsSettingsView::runRowAction(PermissionKind kind,
                                           PermissionRow::PrimaryAction action) {
    switch (action) {
    case PermissionRow::PrimaryAction::allow:
        // Asking is a coroutine, so it is started as a named task and the click handler returns
        // without waiting for the answer.
        platform::startTask(appState().allowFromPermissionsTab(kind),
                            QStringLiteral("permissions-tab-allow"));
        break;
    case PermissionRow::PrimaryAction::openSoundSettings:
        appState().openDesktopSettings(SettingsPane::microphone);
        break;
    case PermissionRow::PrimaryAction::turnOnAccessibility:
        appState().turnOnAccessibility();
        break;
    // The row hides its button for this action, so there is nothing to carry out.
    case PermissionRow::PrimaryAction::none:
        break;
    }
}

void PermissionsSettingsView::resetAndAskAgain(PermissionKind kind) {
    // One reset at a time, for all kinds together: a second would share the same message line and
    // busy state.
    if (m_isResetting)
        return;
    TCCResetCommand command = TCCResetCommand::forKind(kind, *m_environment.bundle);
    // Busy state and message are set before the task starts, because the coroutine sets both again
    // at its end. The other way round, a reset that finishes quickly would leave the buttons
    // disabled and its message erased.
    setResetting(true);
    setTroubleshootingMessage(std::nullopt);
    platform::startTask(
        resetTask(this, &appState(), std::move(command), kind, m_environment.resetTool),
        QStringLiteral("permissions-tab-reset"));
}

// Takes everything by value, since the coroutine's frame must own what it uses after a suspension.
// It works through `view` and `state`, which turn null when their objects are destroyed.
QCoro::Task<> PermissionsSettingsView::resetTask(QPointer<PermissionsSettingsView> view,
                                                 QPointer<AppState> state, TCCResetCommand command,
                                                 PermissionKind kind,
                                                 std::shared_ptr<platform::PrivacyResetTool> tool) {
    // Read on this thread once the tool has ended.
    std::function<MicrophoneAuthorization()> microphoneStatus = [state] {
        // If the state has gone in the meantime, the answer is denied, so the report can still be
        // completed.
        return state ? state->permissionManager().provider().currentMicrophoneAuthorization()
                     : MicrophoneAuthorization::denied;
    };
    // The pane may be closed or the program may be ending while this waits, so both pointers are
    // tested again afterwards.
    const TCCResetReport report =
        co_await command.run(std::move(tool), std::move(microphoneStatus));
    // The view goes with its state, so without the state there is nothing left to tell.
    if (!state)
        co_return;
    if (kind == PermissionKind::accessibility) {
        PermissionManager& manager = state->permissionManager();
        // Removes the stored mark that the prompt was shown, then refreshes the manager, so that
        // the refresh and the request below start from an Accessibility permission that was not
        // asked for yet.
        manager.defaults().remove(PermissionManager::promptShownKey);
        manager.refresh();
    }
    state->refreshPermissions(QStringLiteral("permissions-tab-reset"));
    // Only the display depends on the view. If the pane has been closed, the state is still
    // refreshed and the permission still asked for.
    if (view) {
        view->setTroubleshootingMessage(report.message());
        // The buttons come back before the request below, so a prompt left waiting for an answer
        // does not keep them disabled.
        view->setResetting(false);
    }
    // The report decides whether asking follows, so a reset can also end with just its message.
    if (report.asksAgain())
        co_await state->allowFromPermissionsTab(kind);
}

void PermissionsSettingsView::copyCommand(PermissionKind kind) {
    // The command is built anew from the kind, so the lambda on the button needs to hold nothing
    // but that.
    const std::optional<QString> text =
        TCCResetCommand::forKind(kind, *m_environment.bundle).commandText(*m_environment.resetTool);
    if (!text)
        return;
    platform::Pasteboard& pasteboard = *m_environment.pasteboard;
    pasteboard.clearContents();
    // If the pasteboard does not take the text, the message contains the command itself, so it can
    // still be typed by hand.
    if (pasteboard.setString(*text))
        setTroubleshootingMessage(QStringLiteral("Copied. Paste it into a terminal and press "
                                                 "Enter, then quit nuvolet and open it again."));
    else
        setTroubleshootingMessage(QStringLiteral("The command could not be copied. Type it into "
                                                 "a terminal: ") +
                                  *text);
}

} // namespace voxlet
