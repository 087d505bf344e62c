#pragma once

#include "permissions/CloudProcessingConsentStore.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>

#include <memory>
#include <optional>

namespace voxlet {

// The observable consent state that the data-privacy and welcome windows show, grant and
// withdraw. Reads the store only in refresh(): at construction, after its own writes and when
// its owners call it. Main thread.
class CloudConsentModel : public QObject {
    Q_OBJECT
public:
    explicit CloudConsentModel(CloudProcessingConsentStore store = {},
                               std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
                               QLocale locale = QLocale::system(), QObject* parent = nullptr);

    const CloudProcessingConsentStore& store() const { return m_store; }
    bool hasConsent() const { return m_hasConsent; }
    const std::optional<QDateTime>& consentDate() const { return m_consentDate; }
    // The locale the dates are written in.
    const QLocale& locale() const { return m_locale; }

    void refresh();
    // Stores the current version with the clock's time.
    void grantConsent();
    // Removes the two consent keys and nothing else.
    void withdraw();

    // The status line under the disclosure.
    QString statusText() const;

signals:
    void hasConsentChanged(bool hasConsent);
    void consentDateChanged(std::optional<QDateTime> consentDate);

private:
    CloudProcessingConsentStore m_store;
    std::shared_ptr<platform::Clock> m_clock;
    QLocale m_locale;
    bool m_hasConsent = false;
    std::optional<QDateTime> m_consentDate;
};

} // namespace voxlet
