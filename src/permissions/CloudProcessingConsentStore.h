#pragma once

#include "backend/RefinementContext.h"
#include "context/ContextFragment.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace voxlet {

// The user's agreement to cloud processing, stored as the disclosure version agreed to and
// its date. Every read goes to the store: there is no cache. Consumers compare the version
// with their own threshold (6 to record in the cloud and pre-warm, 4 for context and
// dictionary terms, 3 for the app name).
class CloudProcessingConsentStore {
public:
    static constexpr qint64 currentVersion = 6;
    static inline const QString versionKey = QStringLiteral("voxlet_cloud_consent_version");
    static inline const QString dateKey = QStringLiteral("voxlet_cloud_consent_date");
    // Posted on the default centre, without a sender, when a cloud dictation lacks consent.
    static inline const QString cloudConsentRequested =
        QStringLiteral("dev.corvandi.voxlet.cloudConsentRequested");

    // The live standard store.
    CloudProcessingConsentStore();
    explicit CloudProcessingConsentStore(std::shared_ptr<platform::UserDefaults> defaults);

    // Absent without a stored object; a value that is not a number reads as 0.
    std::optional<qint64> version() const;
    // Only at the current version, and only when a date is stored.
    std::optional<QDateTime> consentDate() const;
    // Stores the current version and `date`; `clear` removes both keys, nothing else.
    void grant(const QDateTime& date);
    void clear();

    // What of the gathered context may go to the cloud: none below version 4 or without a
    // fragment; an App Store or sandboxed build keeps only the text before the cursor; the
    // rest is budgeted, and none when nothing is left.
    std::optional<RefinementContext> cloudContext(const std::optional<ContextFragment>& fragment,
                                                  bool isAppStoreBuild, bool isSandboxed) const;

    // "You allowed this on <long date without weekday>." or "You allowed this.".
    static QString statusText(const std::optional<QDateTime>& date,
                              const QLocale& locale = QLocale::system());
    // The maker's site (the build's "VoxletWebsiteURL") + "/privacy"; none without a site.
    static std::optional<QUrl> privacyPolicyURL();
    static std::optional<QUrl> privacyPolicyURL(const platform::BundleInfo& bundle);

    static const QStringList& summaryPoints();
    static const QStringList& detailPoints();
    static const QString& windowContextHelp();
    static const QString& nearbyTextHelp();

    // Labels of the Writing pane's context switches, quoted by the texts above.
    static inline const QString windowContextLabel =
        QStringLiteral("Use window and website context");
    static inline const QString nearbyTextLabel =
        QStringLiteral("Read on-screen text around the box you type in");
    static inline const QString terminalContextLabel =
        QStringLiteral("Read terminal and Claude Code context");
    static inline const QString neverReadAppsLabel = QStringLiteral("Never read these apps");

private:
    std::shared_ptr<platform::UserDefaults> m_defaults;
};

} // namespace voxlet
