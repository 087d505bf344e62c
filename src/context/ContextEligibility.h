#pragma once

#include "context/ContextFragment.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace voxlet {

// The app families by lower-case bundle identifier, built once and read-only.
const QSet<QString>& electronStyleAppBundleIdentifiers();
const QSet<QString>& chromiumBrowserBundleIdentifiers();
const QSet<QString>& firefoxBrowserBundleIdentifiers();
const QSet<QString>& safariBrowserBundleIdentifiers();
const QSet<QString>& terminalAppBundleIdentifiers();
const QSet<QString>& neverReadBundleIdentifiers();

// The role (or subrole) of a password field.
inline constexpr auto secureTextRole = u"AXSecureTextField";

// Whether `bundleIdentifier`, in any letter case, is in `family` directly or as its beta, dev,
// canary or nightly build (one such suffix cut).
bool appSetContains(const std::optional<QString>& bundleIdentifier, const QSet<QString>& family);

// Password managers, the system's password apps and the user's own list (whole identifiers,
// trimmed and in any letter case) are never read.
bool isNeverReadApp(const std::optional<QString>& bundleIdentifier, const QStringList& userList);

// The never-read list as stored from what the user typed: split at commas, semicolons and
// white space, trimmed, the first typed form of each identifier kept in typing order.
QStringList normalizedAppList(const QString& text);

// Lower-cased, only the letters, marks and digits kept.
QString normalizedComparisonKey(const QString& text);

// A title that says nothing: empty, "Untitled" and its kin, or only the app's name.
bool isGenericWindowTitle(const QString& title, const std::optional<QString>& appName);

// Whether the role or subrole is the password field's.
bool isSecureTextRole(const std::optional<QString>& role, const std::optional<QString>& subrole);

// The last line of the text, trimmed; none when it is empty (a text ending in a line break).
std::optional<QString> lastLine(const std::optional<QString>& text);

// Clears a generic window title, and a field hint that says nothing or repeats the title or
// the app's name.
ContextFragment dropGenericTitles(ContextFragment fragment, const std::optional<QString>& appName);

} // namespace voxlet
