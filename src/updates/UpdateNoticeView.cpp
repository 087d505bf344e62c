/*
 * Builds the strip once with all its controls and afterwards changes only text and visibility.
 * Signals from the status object and the manifest checker lead to refresh(), which reads both
 * sources anew and picks one case. Clicks go the other way, into the status object, its controller
 * or the checker, and the strip itself changes when a signal comes back. Either source may be null
 * or destroyed before the view, so each use tests its QPointer first.
 */
#include "updates/UpdateNoticeView.h"

#include "updates/AppUpdateStatus.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateViewStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace voxlet {

namespace {

// The parent must not be null, since font and colours are read from it. The colours are written
// into the style sheet as fixed values, so a later palette change does not reach a finished
// button.
QPushButton* makeProminentButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(updateviews::captionFont(*parent));
    button->setCursor(Qt::PointingHandCursor);
    const QColor accent = updateviews::accentColor(*parent);
    // darker(120) divides the colour's brightness by 1.2, so a value of 240 becomes 200 while the
    // button is pressed.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: "
                       "5px; padding: 3px 10px; } QPushButton:pressed { background: %3; }")
            .arg(accent.name(), parent->palette().color(QPalette::HighlightedText).name(),
                 accent.darker(120).name()));
    return button;
}

} // namespace

UpdateNoticeView::UpdateNoticeView(UpdateChecker* checker, AppUpdateStatus* updates,
                                   QWidget* parent)
    : QWidget(parent), m_checker(checker), m_updates(updates) {
    setObjectName(QStringLiteral("updateNotice"));

    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("updateNoticeRow"));
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // tint set below would not show.
    m_row->setAutoFillBackground(true);
    QPalette rowPalette = m_row->palette();
    const QColor tint = updateviews::accentColor(*this);
    // The mix is computed per channel and gives an opaque colour: a base red of 1.0 with an accent
    // red of 0.0 becomes 0.9.
    const QColor base = rowPalette.color(QPalette::Window);
    // The accent at 10 % over the window colour.
    rowPalette.setColor(QPalette::Window,
                        QColor::fromRgbF(base.redF() * 0.9 + tint.redF() * 0.1,
                                         base.greenF() * 0.9 + tint.greenF() * 0.1,
                                         base.blueF() * 0.9 + tint.blueF() * 0.1));
    m_row->setPalette(rowPalette);

    m_icon = new QLabel(m_row);
    m_icon->setPixmap(updateviews::symbolIcon(QStringLiteral("arrow.down.circle.fill"),
                                              updateviews::accentColor(*this), 16)
                          .pixmap(16, 16));
    m_icon->setAccessibleName(QString());
    m_icon->setFocusPolicy(Qt::NoFocus);
    m_icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_message = new QLabel(m_row);
    m_message->setObjectName(QStringLiteral("updateNoticeMessage"));
    // The text contains a version string from outside the view; plain format keeps QLabel from
    // reading markup in it.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(updateviews::captionFont(*this));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    m_restart =
        makeProminentButton(QStringLiteral("Restart to Update"), "restartToUpdateButton", m_row);
    m_restart->setToolTip(QStringLiteral(
        "nuvolet restarts in a moment to finish the update. It also updates when you quit it."));
    m_update = makeProminentButton(QStringLiteral("Update…"), "updateButton", m_row);
    m_update->setToolTip(QString());
    m_download = makeProminentButton(QStringLiteral("Download"), "downloadUpdateButton", m_row);

    m_dismiss = new QToolButton(m_row);
    m_dismiss->setObjectName(QStringLiteral("dismissUpdateButton"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(updateviews::symbolIcon(QStringLiteral("xmark"),
                                               palette().color(QPalette::PlaceholderText), 10));
    m_dismiss->setIconSize(QSize(10, 10));
    m_dismiss->setToolTip(QStringLiteral("Dismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    m_dismiss->setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    // The only stretch factor in the row: the message takes the spare width and wraps, while the
    // buttons keep their size at the end.
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_restart, 0, Qt::AlignVCenter);
    row->addWidget(m_update, 0, Qt::AlignVCenter);
    row->addWidget(m_download, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));

    auto* layout = new QVBoxLayout(this);
    // Without margins the tinted row and the divider reach both edges of the strip; the row's own
    // layout does the padding.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_row);
    layout->addWidget(divider);

    // The controller is looked up at each click and may be null, in which case the click does
    // nothing.
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_updates)
            if (auto* updater = m_updates->controller())
                updater->restartToUpdate();
    });
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->checkForUpdates();
    });
    // Opening the download leaves the offer in place, so the strip stays until it is dismissed or
    // replaced.
    connect(m_download, &QPushButton::clicked, this, [this] {
        if (m_checker)
            m_checker->openDownload();
    });
    // No refresh() is needed here: dismiss() clears the offer, and the checker's signal brings the
    // strip up to date.
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (m_checker)
            m_checker->dismiss();
    });

    if (m_updates) {
        connect(m_updates, &AppUpdateStatus::readyVersionChanged, this, [this] { refresh(); });
        connect(m_updates, &AppUpdateStatus::availableVersionChanged, this, [this] { refresh(); });
    }
    if (m_checker)
        connect(m_checker, &UpdateChecker::availableUpdateChanged, this, [this] { refresh(); });
    // The signals tell only of later changes, so the state that already exists has to be read once
    // here.
    refresh();
}

// The order of the tests is the priority. If the framework holds a ready 2.1 and the manifest also
// names 2.1, the strip says that 2.1 is ready to install and shows the restart button, not the
// download button.
void UpdateNoticeView::refresh() {
    const auto ready = m_updates ? m_updates->readyVersion() : std::nullopt;
    const auto available = m_updates ? m_updates->availableVersion() : std::nullopt;
    const auto manifest = m_checker ? m_checker->availableUpdate() : std::nullopt;
    if (ready) {
        m_case = Case::ready;
        m_message->setText(QStringLiteral("nuvolet ") + *ready +
                           QStringLiteral(" is ready to install."));
    } else if (available) {
        m_case = Case::available;
        m_message->setText(QStringLiteral("nuvolet ") + *available +
                           QStringLiteral(" is available."));
    } else if (manifest) {
        m_case = Case::manifest;
        m_message->setText(QStringLiteral("nuvolet ") + manifest->version +
                           QStringLiteral(" is available."));
    } else {
        m_case = Case::none;
        m_message->clear();
    }
    // Visibility follows from m_case alone, so at most one of the three prominent buttons shows.
    // Dismiss goes with the manifest case because dismiss() acts on the checker's offer and has no
    // effect on the framework's versions.
    m_restart->setVisible(m_case == Case::ready);
    m_update->setVisible(m_case == Case::available);
    m_download->setVisible(m_case == Case::manifest);
    m_dismiss->setVisible(m_case == Case::manifest);
    setVisible(m_case != Case::none);
}

} // namespace voxlet
