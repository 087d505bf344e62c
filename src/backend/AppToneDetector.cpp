/*
 * Resolves a writing tone through a chain of lookups that stops at the first hit and always ends
 * in a value. The user's tones are asked of the preferences manager on each call, while the
 * category patterns are compiled once and shared by all detectors. categoryTone() may find
 * nothing; tone() is where that turns into the default.
 */
#include "backend/AppToneDetector.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"

#include <QList>
#include <QRegularExpression>

namespace voxlet {

namespace {

struct Category {
    WritingTone tone;
    QList<QRegularExpression> patterns;
};

// Each pattern is anchored at both ends, and the trailing .* of the table entries is what lets
// longer identifiers through. A pattern with a top-level | would need a group of its own, since
// each anchor would otherwise bind to one branch.
QList<QRegularExpression> compile(std::initializer_list<const char*> patterns) {
    QList<QRegularExpression> compiled;
    for (const char* pattern : patterns) {
        QRegularExpression expression(QStringLiteral("^") + QString::fromLatin1(pattern) +
                                          QStringLiteral("$"),
                                      QRegularExpression::CaseInsensitiveOption);
        // An invalid pattern is dropped without a message, so a typo shows up as an app that has
        // lost its category.
        if (expression.isValid())
            compiled.append(expression);
    }
    return compiled;
}

// Rows are searched from the top, so order decides where patterns overlap. The formal row has the
// broadest patterns and stands last, which lets an app named further up keep its tone.
// com.example.bank.mac is formal, but com.example.bankapp matches nothing because the dot after
// "bank" is required.
const QList<Category>& categories() {
    static const QList<Category> table = {
        {WritingTone::casual,
         compile({R"(com\.tinyspeck\.slackmacgap.*)", R"(com\.apple\.MobileSMS.*)",
                  R"(ru\.keepcoder\.Telegram.*)", R"(com\.hnc\.Discord.*)",
                  R"(net\.whatsapp\.WhatsApp.*)", R"(com\.twitter\.twitter-mac.*)",
                  R"(com\.burbn\.instagram.*)", R"(com\.snapchat\.SnapchatInternal.*)",
                  R"(com\.reddit\.Reddit.*)", R"(org\.whispersystems\.signal-desktop.*)",
                  R"(com\.viber\.osx.*)", R"(com\.skype\.skype.*)", R"(jp\.naver\.line\.mac.*)",
                  R"(com\.tencent\.xinWeChat.*)", R"(com\.burbn\.barcelona.*)"})},
        {WritingTone::professional,
         compile({R"(com\.apple\.mail.*)", R"(com\.microsoft\.Outlook.*)",
                  R"(com\.microsoft\.teams.*)", R"(us\.zoom\.xos.*)",
                  R"(com\.linkedin\.LinkedIn.*)", R"(com\.salesforce\..*)",
                  R"(ch\.protonmail\.desktop.*)", R"(com\.readdle\.smartemail-macos.*)"})},
        {WritingTone::neutral,
         compile({R"(com\.apple\.Notes.*)", R"(md\.obsidian.*)", R"(notion\.id.*)",
                  R"(com\.microsoft\.Word.*)", R"(com\.apple\.TextEdit.*)",
                  R"(net\.shinyfrog\.bear.*)", R"(com\.evernote\.Evernote.*)",
                  R"(com\.automattic\.SimplenoteMac.*)", R"(pro\.writer\.mac.*)",
                  R"(com\.ulyssesapp\.UlyssesMac.*)", R"(com\.apple\.iWork\.Pages.*)",
                  R"(com\.microsoft\.onenote\.mac.*)", R"(org\.standardnotes\.standardnotes.*)",
                  R"(com\.todoist\.mac\.Todoist.*)", R"(com\.TickTick\.task\.mac.*)"})},
        {WritingTone::friendly,
         compile({R"(com\.facebook\.Facebook.*)", R"(com\.nextdoor\..*)", R"(com\.strava\..*)"})},
        {WritingTone::formal,
         compile({R"(.*\.banking\..*)", R"(.*\.bank\..*)", R"(gov\..*)", R"(.*\.gov\..*)"})},
    };
    return table;
}

} // namespace

// Only a reference is stored, so the preferences manager must outlive the detector.
AppToneDetector::AppToneDetector(const PreferencesManager& preferencesManager)
    : m_preferencesManager(preferencesManager) {}

WritingTone AppToneDetector::defaultTone() const {
    const std::optional<QString> stored =
        m_preferencesManager.defaults().string(prefs::defaultTone);
    // A missing setting and one that does not parse both arrive as an empty optional, so one
    // value_or covers them.
    return (stored ? parseWritingTone(*stored) : std::nullopt).value_or(WritingTone::neutral);
}

// Empty means no category, which lets the caller tell an unlisted app from one listed as neutral.
std::optional<WritingTone> AppToneDetector::categoryTone(const QString& bundleIdentifier) {
    for (const Category& category : categories())
        for (const QRegularExpression& pattern : category.patterns)
            if (pattern.match(bundleIdentifier).hasMatch())
                return category.tone;
    return std::nullopt;
}

WritingTone AppToneDetector::tone(const std::optional<QString>& bundleIdentifier) const {
    // Checked first because the lookups below dereference the optional.
    if (!bundleIdentifier || bundleIdentifier->isEmpty()) {
        logDebug(QStringLiteral("Bundle ID is nil or empty, using default tone"),
                 Logger::general());
        return defaultTone();
    }
    // Asked before the table so that the user's choice overrides a built-in category:
    // com.example.bank.mac set to casual stays casual.
    if (const std::optional<WritingTone> custom = m_preferencesManager.appTone(*bundleIdentifier)) {
        logDebug(QStringLiteral("Using custom tone for the front app: ") + displayName(*custom),
                 Logger::general());
        return *custom;
    }
    if (const std::optional<WritingTone> category = categoryTone(*bundleIdentifier)) {
        logDebug(QStringLiteral("Using category tone for the front app: ") + displayName(*category),
                 Logger::general());
        return *category;
    }
    const WritingTone fallback = defaultTone();
    logDebug(QStringLiteral("Using default tone for the front app: ") + displayName(fallback),
             Logger::general());
    return fallback;
}

} // namespace voxlet
