/*
 * Reads and writes the consent record, decides which gathered context may leave the machine, and
 * supplies the wording the user agrees to. The record is two keys in the user defaults, and
 * version() is the gate for the others: consentDate() wants exactly the current version, while
 * cloudContext() accepts an older one from its own threshold up. The texts are built once, on
 * first use, and returned by reference. They quote the switch labels from the header, so a renamed
 * label changes in them too.
 */
#include "permissions/CloudProcessingConsentStore.h"

#include <QRegularExpression>

namespace voxlet {

CloudProcessingConsentStore::CloudProcessingConsentStore()
    : CloudProcessingConsentStore(platform::UserDefaults::standard()) {}

// The pointer must not be null, since the reads and writes use it unchecked. Copies of a store
// share the same defaults object, so a grant through one copy is seen by the others.
CloudProcessingConsentStore::CloudProcessingConsentStore(
    std::shared_ptr<platform::UserDefaults> defaults)
    : m_defaults(std::move(defaults)) {}

std::optional<qint64> CloudProcessingConsentStore::version() const {
    // Tells a missing key from a stored 0, which integer() alone could not do for the caller.
    if (!m_defaults->object(versionKey).isValid())
        return std::nullopt;
    return m_defaults->integer(versionKey);
}

std::optional<QDateTime> CloudProcessingConsentStore::consentDate() const {
    // A missing version also differs from currentVersion, so it ends here as well. A date left
    // from an older agreement is never reported as the date of the current one.
    if (version() != currentVersion)
        return std::nullopt;
    return m_defaults->date(dateKey);
}

void CloudProcessingConsentStore::grant(const QDateTime& date) {
    m_defaults->set(versionKey, currentVersion);
    m_defaults->set(dateKey, date);
}

void CloudProcessingConsentStore::clear() {
    // With the version gone first, consentDate() already reports nothing, even before the date key
    // is removed.
    m_defaults->remove(versionKey);
    m_defaults->remove(dateKey);
}

std::optional<RefinementContext>
CloudProcessingConsentStore::cloudContext(const std::optional<ContextFragment>& fragment,
                                          bool isAppStoreBuild, bool isSandboxed) const {
    const std::optional<qint64> stored = version();
    // The threshold is 4 rather than currentVersion: a stored 4 or 5 still lets context through
    // although the consent model reports no consent, and a stored 3 does not. Raising
    // currentVersion leaves this check as it is.
    if (!stored || *stored < 4 || !fragment)
        return std::nullopt;
    RefinementContext context;
    // Either flag is enough to restrict the context. Just the text before the cursor is copied, so
    // the other fields of the fragment, its terms included, stay out.
    if (isAppStoreBuild || isSandboxed)
        context.beforeCursor = fragment->beforeCursor;
    else
        context = fragment->toRefinementContext();
    // Budgeting comes after the choice above, and emptiness is judged on the result, so a context
    // that budgeting leaves bare is dropped as well. Terms without text are enough to keep it.
    RefinementContext budgeted = context.budgeted();
    if (!budgeted.hasText() && budgeted.terms.isEmpty())
        return std::nullopt;
    return budgeted;
}

QString CloudProcessingConsentStore::statusText(const std::optional<QDateTime>& date,
                                                const QLocale& locale) {
    // Covers both an absent date and a stored one that does not parse to a valid time.
    if (!date || !date->isValid())
        return QStringLiteral("You allowed this.");
    // The long date style without its weekday ("December 31, 2025").
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The first alternative takes a weekday with the separators after it, the second a weekday at
    // the end with the separators before it. So "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and
    // "yyyy MMMM d, dddd" becomes "yyyy MMMM d". Without the separators in the pattern, a stray
    // comma would stay behind.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*|[,\\s]*d{4}$"));
    format.remove(weekday);
    // Converted to local time before the day is taken: 23:30 UTC on December 31 reads as January 1
    // in a zone one hour ahead.
    return QStringLiteral("You allowed this on ") +
           locale.toString(date->toLocalTime().date(), format.trimmed()) + QStringLiteral(".");
}

std::optional<QUrl> CloudProcessingConsentStore::privacyPolicyURL() {
    // Worked out once per run, and an absent result is kept just the same. The overload below
    // computes afresh for the bundle it is given.
    static const std::optional<QUrl> url = privacyPolicyURL(platform::BundleInfo::main());
    return url;
}

std::optional<QUrl>
CloudProcessingConsentStore::privacyPolicyURL(const platform::BundleInfo& bundle) {
    std::optional<QString> site = bundle.infoValue(QStringLiteral("VoxletWebsiteURL"));
    if (!site)
        return std::nullopt;
    QString base = site->trimmed();
    // Drops every trailing slash, so a site ending in "//" still gets a single slash before
    // "privacy".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/privacy"), QUrl::StrictMode);
    // A site without a scheme, or one that is blank, gives a relative URL and is refused here. The
    // host test also refuses a scheme with no host behind it.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The 8,000 character limit is written out here, in detailPoints() and in nearbyTextHelp(), so a
// new limit has to be changed in all three.
const QStringList& CloudProcessingConsentStore::summaryPoints() {
    static const QStringList points{
        QStringLiteral("When you dictate, your recording goes to nuvolet's servers."),
        QStringLiteral("Our speech-to-text providers turn the audio into text."),
        QStringLiteral("Our AI writing provider tidies the text (punctuation and filler words) "
                       "and applies your tone and language settings."),
        QStringLiteral("If nuvolet can read the text field you're dictating into, the text "
                       "already in it goes to the AI writing provider too, so spoken edits like "
                       "“make this more professional” work. That text is sent as it is, with "
                       "nothing removed, when it is 8,000 characters or fewer."),
    };
    return points;
}

// Each entry is one paragraph, and the commas between entries matter: the pieces joined with +
// around a label belong to the same entry. The 1,500 character figure appears again in
// nearbyTextHelp() and must agree with it.
const QStringList& CloudProcessingConsentStore::detailPoints() {
    static const QStringList points{
        QStringLiteral(
            "The words in your personal dictionary, the few lines of text just before your "
            "cursor, and the label of the field you're dictating into (for example “Message Jane "
            "Doe” in a chat app) go to nuvolet's servers and to our AI writing provider, so names "
            "and terms come out spelled right. Your dictionary words also go to Soniox and "
            "ElevenLabs, our speech-to-text providers, as spelling hints."),
        QStringLiteral("Window context is on by default. It also sends the title of the window "
                       "you're dictating into and, in a browser, the website's name (never the "
                       "full address). To turn it off, open nuvolet's Settings, then Writing, then "
                       "Context."),
        QStringLiteral("On-screen text around the box is on by default. When you dictate into "
                       "another app, up to 1,500 characters of the messages and other text on "
                       "screen around the box you're typing in, including what other people wrote "
                       "(for example the message you're replying to), go to nuvolet's servers and "
                       "to our AI writing provider too. To turn it off, open nuvolet's Settings, "
                       "then Writing, then Context, and clear “") +
            nearbyTextLabel + QStringLiteral("”."),
        QStringLiteral("Terminal and Claude Code context is on by default. When you dictate into a "
                       "terminal app, or the terminal inside a code editor such as VS Code, the "
                       "command line you're typing, the last message of your Claude Code session, "
                       "that project's folder name, and file and function names from that message "
                       "go to nuvolet's servers and to our AI writing provider too. To turn it "
                       "off, clear “") +
            terminalContextLabel + QStringLiteral("” in the same place."),
        QStringLiteral("nuvolet never reads password fields, password managers or key stores, or "
                       "any app you add under “") +
            neverReadAppsLabel +
            QStringLiteral("” in the same place. It tries to remove passwords, keys, tokens and "
                           "card numbers it recognizes from the text it reads in other apps "
                           "(before your cursor, on screen, in a terminal) before sending it, but "
                           "it can miss some. It removes nothing from the text already in the "
                           "field you're dictating into: that text, 8,000 characters at most, is "
                           "sent unchanged so spoken edits can rewrite it."),
    };
    return points;
}

// Quotes the terminal switch by its label, because that switch decides whether a terminal's window
// and text are included.
const QString& CloudProcessingConsentStore::windowContextHelp() {
    static const QString help =
        QStringLiteral("On by default. Sends the title of the window you dictate into and, in a "
                       "browser, the website's name (never the full address) to our writing "
                       "provider, so names and terms come out right. A terminal's window and text "
                       "are left out unless “") +
        terminalContextLabel +
        QStringLiteral("” is on. Only after you agree under Data & Privacy.");
    return help;
}

// Names the window context switch as a requirement, so the text depends on that rule as well as on
// the label.
const QString& CloudProcessingConsentStore::nearbyTextHelp() {
    static const QString help =
        QStringLiteral("On by default. Sends the messages and other text on screen around the box "
                       "you are typing in, including what other people wrote (for example the "
                       "message you are replying to), up to 1,500 characters, to our writing "
                       "provider, so your reply fits the conversation. Switch it off to stop this. "
                       "Needs “") +
        windowContextLabel +
        QStringLiteral("” on. It is never read from a terminal, a password field or an app on your "
                       "never-read list. nuvolet tries to remove keys, tokens, passwords and card "
                       "numbers it recognizes from this text first, but it can miss some. It "
                       "removes nothing from the text already in the box you dictate into, which "
                       "is sent as it is when it is 8,000 characters or fewer. Only after you "
                       "agree under Data & Privacy.");
    return help;
}

} // namespace voxlet
