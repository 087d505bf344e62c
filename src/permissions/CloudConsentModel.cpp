/*
 * Keeps a copy of the stored consent and announces differences as signals. Both writers,
 * grantConsent() and withdraw(), change the store first and then call refresh(), the one place
 * where the copy is updated and signals are sent.
 */
#include "permissions/CloudConsentModel.h"

#include "app/Log.h"

namespace voxlet {

CloudConsentModel::CloudConsentModel(CloudProcessingConsentStore store,
                                     std::shared_ptr<platform::Clock> clock, QLocale locale,
                                     QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_clock(std::move(clock)),
      m_locale(std::move(locale)) {
    refresh();
}

// Only an exact match counts as consent: with currentVersion 6, a stored 5 or a missing version
// gives false. Both values are read before either signal is sent, and an unchanged value sends
// none.
void CloudConsentModel::refresh() {
    const bool given = m_store.version() == CloudProcessingConsentStore::currentVersion;
    const std::optional<QDateTime> date = m_store.consentDate();
    if (given != m_hasConsent) {
        m_hasConsent = given;
        emit hasConsentChanged(m_hasConsent);
    }
    if (date != m_consentDate) {
        m_consentDate = date;
        emit consentDateChanged(m_consentDate);
    }
}

void CloudConsentModel::grantConsent() {
    // Granting again at a later time leaves the flag true, so refresh() then announces just the
    // new date.
    m_store.grant(m_clock->now());
    refresh();
    logInfo(QStringLiteral("Cloud processing consent given (version %1)")
                .arg(CloudProcessingConsentStore::currentVersion),
            Logger::permissions());
}

void CloudConsentModel::withdraw() {
    m_store.clear();
    refresh();
    logInfo(QStringLiteral("Cloud processing consent withdrawn"), Logger::permissions());
}

QString CloudConsentModel::statusText() const {
    if (!m_hasConsent)
        return QStringLiteral(
            "Not allowed. nuvolet won't record for cloud dictation until you choose Allow.");
    // Consent without a stored date still gets a sentence, as the store's text copes with an
    // absent date.
    return CloudProcessingConsentStore::statusText(m_consentDate, m_locale);
}

} // namespace voxlet
