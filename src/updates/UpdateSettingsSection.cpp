/*
 * Presents the update settings held by AppUpdateStatus and keeps no copy of them. A click on a
 * switch is passed to the status object, and refresh() then redraws the controls from what that
 * object reports. Its change signals lead to the same refresh(), so changes made elsewhere show up
 * too. The time of the last check is formatted through ICU, with Qt's short format as the
 * fallback.
 */
#include "updates/UpdateSettingsSection.h"

#include "updates/AppUpdateStatus.h"
#include "updates/UpdateViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace voxlet {

QString UpdateSettingsSection::formatLastChecked(const QDateTime& date, const QLocale& locale,
                                                 const QByteArray& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return QLocale(locale).toString(date.toLocalTime(), QLocale::ShortFormat);
    // The skeleton names the wanted fields, not their order; "j" stands for the locale's preferred
    // hour form. US English thus gets the month first and a 12-hour clock, German the day first
    // and a 24-hour clock.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString("dMMMjmm"), status);
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    // ICU calls do nothing once the status holds a failure, so this one test covers both the
    // pattern lookup and the formatter's construction.
    if (U_FAILURE(status))
        return QLocale(locale).toString(date.toLocalTime(), QLocale::ShortFormat);
    // The formatter takes ownership of the zone, so it must not be deleted here. With no zone
    // given, ICU's default zone applies.
    if (!timeZone.isEmpty())
        format.adoptTimeZone(icu::TimeZone::createTimeZone(timeZone.constData()));
    icu::UnicodeString text;
    // UDate counts milliseconds since the Unix epoch, as Qt's value does, so no conversion is
    // needed.
    format.format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    // Both libraries store UTF-16, which allows the cast. QString copies the characters, as the
    // ICU buffer ends with this function.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

UpdateSettingsSection::UpdateSettingsSection(AppUpdateStatus* updates, QWidget* parent)
    : QGroupBox(QStringLiteral("Updates"), parent), m_updates(updates) {
    setObjectName(QStringLiteral("updateSettingsSection"));

    m_checks = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_checks->setObjectName(QStringLiteral("checkAutomaticallySwitch"));
    m_installs = new QCheckBox(QStringLiteral("Download and install updates automatically"), this);
    m_installs->setObjectName(QStringLiteral("installAutomaticallySwitch"));

    auto* lastCheckedLabel = new QLabel(QStringLiteral("Last checked"), this);
    m_lastChecked = new QLabel(this);
    m_lastChecked->setObjectName(QStringLiteral("lastCheckedValue"));
    m_lastChecked->setTextFormat(Qt::PlainText);
    QPalette secondary = m_lastChecked->palette();
    // The label's text takes the dimmer placeholder colour; the caption below reuses this palette.
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_lastChecked->setPalette(secondary);
    auto* lastCheckedRow = new QHBoxLayout;
    lastCheckedRow->addWidget(lastCheckedLabel);
    lastCheckedRow->addStretch(1);
    lastCheckedRow->addWidget(m_lastChecked);

    m_checkNow = new QPushButton(QStringLiteral("Check Now"), this);
    m_checkNow->setObjectName(QStringLiteral("checkNowButton"));
    m_restart = new QPushButton(QStringLiteral("Restart to Update"), this);
    m_restart->setObjectName(QStringLiteral("restartToUpdateButton"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_checkNow);
    buttonRow->addWidget(m_restart);
    buttonRow->addStretch(1);

    auto* caption = new QLabel(
        QStringLiteral("A downloaded update installs when you quit nuvolet or choose Restart to "
                       "Update. While both switches are on, it also installs after 30 minutes "
                       "without a dictation. It never restarts nuvolet while you dictate."),
        this);
    caption->setObjectName(QStringLiteral("updatesCaption"));
    caption->setWordWrap(true);
    caption->setFont(updateviews::captionFont(*this));
    caption->setPalette(secondary);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_checks);
    layout->addWidget(m_installs);
    layout->addLayout(lastCheckedRow);
    layout->addLayout(buttonRow);
    layout->addWidget(caption);

    // clicked comes from the user's action and not from setChecked(), so refresh() can't set off
    // this handler. The box has already flipped by now; if the status object still reports the old
    // value, refresh() flips it back.
    connect(m_checks, &QCheckBox::clicked, this, [this](bool on) {
        if (m_updates)
            m_updates->setChecksAutomatically(on);
        refresh();
    });
    connect(m_installs, &QCheckBox::clicked, this, [this](bool on) {
        if (m_updates)
            m_updates->setInstallsAutomatically(on);
        refresh();
    });
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->checkForUpdates();
    });
    // The same null tests as for any late click: the status object may be gone, or it may have no
    // controller.
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_updates)
            if (auto* updater = m_updates->controller())
                updater->restartToUpdate();
    });

    // Without a status object nothing is connected and refresh() returns at once, leaving the
    // controls as they were built.
    if (m_updates) {
        const auto redraw = [this] { refresh(); };
        connect(m_updates, &AppUpdateStatus::checksAutomaticallyChanged, this, redraw);
        connect(m_updates, &AppUpdateStatus::installsAutomaticallyChanged, this, redraw);
        connect(m_updates, &AppUpdateStatus::lastCheckDateChanged, this, redraw);
        connect(m_updates, &AppUpdateStatus::canCheckForUpdatesChanged, this, redraw);
        connect(m_updates, &AppUpdateStatus::readyVersionChanged, this, redraw);
    }
    refresh();
}

void UpdateSettingsSection::refresh() {
    if (!m_updates)
        return;
    // A switch shows what the framework reports, never its own click.
    const QSignalBlocker blockChecks(m_checks);
    // Both blockers last to the end of refresh(), so the setChecked() calls below emit no signals.
    const QSignalBlocker blockInstalls(m_installs);
    m_checks->setChecked(m_updates->checksAutomatically());
    m_installs->setChecked(m_updates->installsAutomatically());
    // Automatic installs depend on automatic checks. With checks off, the second switch is greyed
    // out but still shows its stored value.
    m_installs->setEnabled(m_updates->checksAutomatically());
    const auto last = m_updates->lastCheckDate();
    m_lastChecked->setText(last ? formatLastChecked(*last) : QStringLiteral("Not yet"));
    // A ready version swaps the buttons: exactly one of "Restart to Update" and "Check Now" is
    // made visible at a time.
    const bool ready = m_updates->readyVersion().has_value();
    m_restart->setVisible(ready);
    m_restart->setEnabled(true);
    m_checkNow->setVisible(!ready);
    // The status object decides when a check may start; its canCheckForUpdatesChanged signal
    // brings control back here to enable or disable the button.
    m_checkNow->setEnabled(m_updates->canCheckForUpdates());
}

} // namespace voxlet
