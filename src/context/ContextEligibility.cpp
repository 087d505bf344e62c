/*
 * Answers questions about where context comes from and whether it says anything: which family an
 * app belongs to, whether it must not be read, and whether a title or field label is merely
 * generic. App checks compare lower-cased bundle identifiers, so the identifier sets are written
 * in lower case. Title and label checks compare the output of normalizedComparisonKey(), so their
 * sets hold words with spaces and punctuation already removed. dropGenericTitles() applies those
 * checks to a fragment, the title before the field hint. Apart from constant tables no state is
 * kept.
 */
#include "context/ContextEligibility.h"

#include <array>

namespace voxlet {

namespace {

QSet<QString> setOf(std::initializer_list<const char16_t*> members) {
    QSet<QString> set;
    for (const char16_t* member : members)
        set.insert(QString::fromUtf16(member));
    return set;
}

// Looked for anywhere inside a lower-cased identifier, so one word covers a vendor's apps whatever
// prefix or suffix they carry. Entries have to be lower case.
const std::array<QLatin1StringView, 7> passwordManagerWords = {
    QLatin1StringView("1password"), QLatin1StringView("agilebits"), QLatin1StringView("bitwarden"),
    QLatin1StringView("keepass"),   QLatin1StringView("lastpass"),  QLatin1StringView("dashlane"),
    QLatin1StringView("enpass")};

// Compared with the end of a lower-cased identifier by appSetContains(), which removes one of them
// and looks up the rest.
const std::array<QLatin1StringView, 4> prereleaseSuffixes = {
    QLatin1StringView(".beta"), QLatin1StringView(".dev"), QLatin1StringView(".canary"),
    QLatin1StringView(".nightly")};

// Entries are comparison keys, not titles as displayed: "New Window" is looked up as "newwindow".
// An entry with a space or a capital would never match.
const QSet<QString>& genericWindowTitles() {
    static const QSet<QString> set = setOf({u"untitled", u"window", u"newwindow", u"mainwindow"});
    return set;
}

// Also comparison keys, so "Type here..." is covered by "typehere".
const QSet<QString>& genericFieldLabels() {
    static const QSet<QString> set =
        setOf({u"textfield", u"textarea", u"textinput", u"textbox", u"textentry", u"editabletext",
               u"edittext", u"editfield", u"input", u"inputfield", u"terminalinput", u"terminal",
               u"editorcontent", u"richtext", u"richtexteditor", u"typehere", u"content"});
    return set;
}

// The code points are the em dash, the en dash, the middle dot and the bullet, next to the plain
// hyphen, bar and colon.
bool isTitleSeparator(QChar c) {
    switch (c.unicode()) {
    case 0x2014:
    case 0x2013:
    case u'-':
    case u'|':
    case 0x00B7:
    case 0x2022:
    case u':':
        return true;
    default:
        return false;
    }
}

bool isAppListSeparator(QChar c) {
    switch (c.unicode()) {
    case u',':
    case u';':
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
        return true;
    default:
        return false;
    }
}

} // namespace

const QSet<QString>& electronStyleAppBundleIdentifiers() {
    static const QSet<QString> set = setOf(
        {u"com.tinyspeck.slackmacgap", u"com.todesktop.230313mzl4w4u92", u"com.google.antigravity",
         u"com.microsoft.vscode", u"com.microsoft.vscodeinsiders"});
    return set;
}

const QSet<QString>& chromiumBrowserBundleIdentifiers() {
    static const QSet<QString> set =
        setOf({u"com.google.chrome", u"com.brave.browser", u"com.microsoft.edgemac",
               u"company.thebrowser.browser"});
    return set;
}

const QSet<QString>& firefoxBrowserBundleIdentifiers() {
    static const QSet<QString> set = setOf(
        {u"org.mozilla.firefox", u"org.mozilla.firefoxdeveloperedition", u"org.mozilla.nightly"});
    return set;
}

const QSet<QString>& safariBrowserBundleIdentifiers() {
    static const QSet<QString> set =
        setOf({u"com.apple.safari", u"com.apple.safaritechnologypreview"});
    return set;
}

const QSet<QString>& terminalAppBundleIdentifiers() {
    static const QSet<QString> set =
        setOf({u"com.mitchellh.ghostty", u"com.googlecode.iterm2", u"com.apple.terminal",
               u"dev.warp.warp-stable", u"dev.warp.warp-preview", u"org.alacritty",
               u"net.kovidgoyal.kitty", u"com.github.wez.wezterm", u"co.zeit.hyper", u"org.tabby"});
    return set;
}

const QSet<QString>& neverReadBundleIdentifiers() {
    static const QSet<QString> set = setOf({u"com.apple.passwords", u"com.apple.keychainaccess"});
    return set;
}

// Tries the identifier as it is, then without one prerelease suffix: "com.google.chrome.canary"
// belongs to a family that lists "com.google.chrome". Only one suffix is removed, and `family` has
// to hold lower-case identifiers. A missing or empty identifier belongs to no family.
bool appSetContains(const std::optional<QString>& bundleIdentifier, const QSet<QString>& family) {
    if (!bundleIdentifier)
        return false;
    const QString lowered = bundleIdentifier->toLower();
    if (lowered.isEmpty())
        return false;
    if (family.contains(lowered))
        return true;
    for (const QLatin1StringView suffix : prereleaseSuffixes) {
        if (lowered.endsWith(suffix) && family.contains(lowered.chopped(suffix.size())))
            return true;
    }
    return false;
}

// Three checks in turn: the built-in identifiers, the password manager words as substrings, and
// the user's entries as whole identifiers regardless of case and outer spaces. A missing or blank
// identifier gives false, so false can also mean that the app is unknown.
bool isNeverReadApp(const std::optional<QString>& bundleIdentifier, const QStringList& userList) {
    if (!bundleIdentifier)
        return false;
    const QString key = bundleIdentifier->trimmed().toLower();
    if (key.isEmpty())
        return false;
    if (neverReadBundleIdentifiers().contains(key))
        return true;
    for (const QLatin1StringView word : passwordManagerWords) {
        if (key.contains(word))
            return true;
    }
    // Entries must equal the whole identifier: "com.example.notes" does not cover
    // "com.example.notes.beta".
    for (const QString& entry : userList) {
        if (entry.trimmed().toLower() == key)
            return true;
    }
    return false;
}

// Splits the text at commas, semicolons and white space and drops repeats that differ only in
// case, keeping the first spelling and the order. "com.A.b, com.a.B;com.c" gives "com.A.b" and
// "com.c".
QStringList normalizedAppList(const QString& text) {
    QStringList result;
    QSet<QString> seen;
    QString piece;
    const auto flush = [&] {
        const QString trimmed = piece.trimmed();
        piece.clear();
        if (trimmed.isEmpty())
            return;
        const QString lowered = trimmed.toLower();
        if (seen.contains(lowered))
            return;
        seen.insert(lowered);
        result.append(trimmed);
    };
    for (const QChar c : text) {
        if (isAppListSeparator(c))
            flush();
        else
            piece += c;
    }
    // The last entry usually has no separator after it and would be lost without this call.
    flush();
    return result;
}

// Reduces text to lower-case letters, digits and marks, so "Text Field:" and "text-field" both
// become "textfield". Text made only of punctuation gives an empty key, which callers have to
// handle separately.
QString normalizedComparisonKey(const QString& text) {
    const QString lowered = text.toLower();
    QString key;
    key.reserve(lowered.size());
    // Goes by code points, so a character stored as a surrogate pair is classified and copied as a
    // whole.
    for (const char32_t scalar : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar))
            key.append(QString::fromUcs4(&scalar, 1));
    }
    return key;
}

// A title is generic if it has no letters or digits, is a stock title, or only repeats the app
// name. For the app "Notes", "Notes - Notes" is generic and "Plan - Notes" is not.
bool isGenericWindowTitle(const QString& title, const std::optional<QString>& appName) {
    const QString titleKey = normalizedComparisonKey(title);
    if (titleKey.isEmpty() || genericWindowTitles().contains(titleKey))
        return true;
    if (!appName)
        return false;
    const QString appKey = normalizedComparisonKey(*appName);
    if (appKey.isEmpty())
        return false;
    // Comparing the whole title first covers app names that contain a separator: "Foo-Bar" would
    // be split into "foo" and "bar" below, and neither equals "foobar".
    if (titleKey == appKey)
        return true;
    QStringList keys;
    QString piece;
    // The added bar ends the last piece, so it is handled inside the loop like the others.
    for (const QChar c : title + QChar(u'|')) {
        if (isTitleSeparator(c)) {
            const QString key = normalizedComparisonKey(piece);
            if (!key.isEmpty())
                keys.append(key);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (keys.isEmpty())
        return false;
    for (const QString& key : keys) {
        if (key != appKey)
            return false;
    }
    return true;
}

// Either value is enough, and a missing one counts as not secure. The comparison is exact,
// including letter case.
bool isSecureTextRole(const std::optional<QString>& role, const std::optional<QString>& subrole) {
    return (role && *role == secureTextRole) || (subrole && *subrole == secureTextRole);
}

std::optional<QString> lastLine(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    // The last line starts after the last break; "\r\n" is one break, and a break at the very
    // end leaves an empty last line.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text->size(); ++i) {
        switch (text->at(i).unicode()) {
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            // Each break overwrites the start, so "\r\n" ends up pointing behind the "\n" without
            // special treatment.
            start = i + 1;
            break;
        default:
            break;
        }
    }
    // Text that ends in a break gives nullopt, not the line before it: "a\nb\n" has an empty last
    // line.
    const QString last = text->mid(start).trimmed();
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

// Clears the title and the field hint when they add no information. The title goes first, so the
// hint is compared only with a title that was kept.
ContextFragment dropGenericTitles(ContextFragment fragment, const std::optional<QString>& appName) {
    if (fragment.windowTitle && isGenericWindowTitle(*fragment.windowTitle, appName))
        fragment.windowTitle.reset();
    if (fragment.fieldHint) {
        const QString hintKey = normalizedComparisonKey(*fragment.fieldHint);
        // A hint is dropped if it is empty as a key, is a stock label, or repeats the kept title
        // or the app name.
        const bool generic =
            hintKey.isEmpty() || genericFieldLabels().contains(hintKey) ||
            (fragment.windowTitle && normalizedComparisonKey(*fragment.windowTitle) == hintKey) ||
            (appName && normalizedComparisonKey(*appName) == hintKey);
        if (generic)
            fragment.fieldHint.reset();
    }
    return fragment;
}

} // namespace voxlet
