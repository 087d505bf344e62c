#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace voxlet::platform {

// The main group ("[Desktop Entry]") of a desktop-entry file, the freedesktop.org format of
// ".desktop" files: its keys and values in file order. Comments, blank lines, other groups and
// lines without "=" are skipped; of a key written twice, the first counts.
class DesktopEntry {
public:
    static DesktopEntry parse(const QByteArray& text);

    // The value as written, without the spaces around it; none when the key is absent.
    std::optional<QString> rawValue(const QString& key) const;
    // A string value with the format's escapes (\s, \n, \t, \r, \\) resolved; a backslash before
    // any other character stays as written.
    std::optional<QString> string(const QString& key) const;
    // A boolean value: "true" or "1" is true, "false" or "0" is false, anything else none.
    std::optional<bool> boolean(const QString& key) const;
    // A string value to show as a name: control characters dropped, ends trimmed; none when
    // nothing is left.
    std::optional<QString> displayName(const QString& key) const;
    // The arguments of the "Exec" value; none when it is absent or no valid command line.
    std::optional<QStringList> execArguments() const;

    // The arguments of an Exec value whose string escapes are already resolved. Arguments are
    // separated by spaces; a double-quoted part keeps spaces and resolves \", \`, \$ and \\ (any
    // other backslash stays); a single-quoted part is literal; a backslash outside quotes
    // escapes the next character. "%%" is "%", the field codes (%f %F %u %U %i %c %k and the
    // deprecated %d %D %n %N %v %m) are removed outside single quotes, and an argument that was
    // only field codes is dropped. None for an unterminated quote or a trailing backslash.
    static std::optional<QStringList> splitExec(const QString& exec);

private:
    QList<std::pair<QString, QString>> m_values;
};

} // namespace voxlet::platform
