/*
 * Turns a desktop-entry template into an autostart file, judges the file found there and deletes
 * it. entryText() rewrites the template line by line, registerApp() saves the result, and status()
 * reads the file back and compares the program on its Exec= line with the one given to the
 * constructor. No state is cached between calls: the path comes from the environment and the
 * answer from the disk each time, so a change made outside the program shows at the next status().
 */
#include "platform/loginitem/AutostartLoginItem.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace voxlet::platform {

namespace {
const QByteArray desktopEntryGroup = "[Desktop Entry]";

// Characters that make an Exec argument need quotes, and those escaped inside the quotes.
bool needsQuoting(QChar c) {
    // The percent sign is not in this set because doubling it is enough: /opt/50% becomes
    // /opt/50%% without quotes.
    return c.isSpace() || QStringLiteral("\"'\\><~|&;$*?#()`").contains(c);
}

// A literal "%" is "%%" in Exec, quoted or not: a single one starts a field code.
QString quotedArgument(const QString& argument) {
    // An empty argument has to be written as a pair of quotes, or it would vanish from the command
    // line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || needsQuoting(c);
    QString text = quote ? QStringLiteral("\"") : QString();
    for (const QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            text += u'\\';
        text += c;
        if (c == u'%')
            text += u'%';
    }
    return quote ? text + u'"' : text;
}

// The string-level escapes of a desktop-entry value.
QString escapeValue(const QString& value) {
    QString text;
    for (const QChar c : value) {
        if (c == u'\\')
            text += QStringLiteral("\\\\");
        else if (c == u'\n')
            text += QStringLiteral("\\n");
        else if (c == u'\t')
            text += QStringLiteral("\\t");
        else if (c == u'\r')
            text += QStringLiteral("\\r");
        else
            text += c;
    }
    return text;
}

bool isKey(const QByteArray& line, const QByteArray& key) {
    const QByteArray trimmed = line.trimmed();
    // Requiring "=" right after the name, blanks aside, keeps longer names out: "Exec = x" matches
    // Exec, "ExecX=x" does not.
    return trimmed.startsWith(key) && trimmed.mid(key.size()).trimmed().startsWith('=');
}
// The path as a user reads it: the home folder as "~".
QString readablePath(const QString& path) {
    const QString home = QDir::homePath();
    // The slash stops sibling folders from matching: with the home /home/u, /home/u/x reads ~/x
    // while /home/users stays whole.
    if (home.size() > 1 && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString entryName, QByteArray entryTemplate,
                                       QString programPath)
    : m_entryName(std::move(entryName)), m_template(std::move(entryTemplate)),
      m_programPath(std::move(programPath)) {}

QString AutostartLoginItem::autostartFolder() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one.
    const QString base = !config.isEmpty() && QDir::isAbsolutePath(config)
                             ? config
                             : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString AutostartLoginItem::entryPath() const {
    return autostartFolder() + u'/' + m_entryName;
}

QByteArray AutostartLoginItem::entryText() const {
    // Quoting comes first and the string escapes second, because a reader undoes them in the
    // opposite order. A path /opt/a$b is quoted as "/opt/a\$b" and then stored as "/opt/a\\$b".
    const QByteArray exec =
        "Exec=" + escapeValue(quotedArgument(QFileInfo(m_programPath).absoluteFilePath())).toUtf8();
    QByteArrayList lines;
    bool inGroup = false;
    bool wroteExec = false;
    for (const QByteArray& line : m_template.split('\n')) {
        if (line.trimmed().startsWith('[')) {
            // The group ends here without an Exec line, so it is added before the next header; any
            // later and it would belong to the wrong group.
            if (inGroup && !wroteExec) {
                lines.append(exec);
                wroteExec = true;
            }
            inGroup = line.trimmed() == desktopEntryGroup;
            lines.append(line);
            continue;
        }
        // Dropping both switches lets a registration turn an entry on again even if the template
        // carries one of them.
        if (inGroup && (isKey(line, "Hidden") || isKey(line, "X-GNOME-Autostart-enabled")))
            continue;
        // The first Exec line of the group is replaced in place and further ones are dropped.
        // Those of other groups, such as desktop actions, are kept as they are.
        if (inGroup && isKey(line, "Exec")) {
            if (!wroteExec)
                lines.append(exec);
            wroteExec = true;
            continue;
        }
        lines.append(line);
    }
    if (!wroteExec) {
        // Not being in the group at this point means its header never came, since leaving the
        // group would have written the line.
        if (!inGroup)
            lines.insert(0, desktopEntryGroup);
        lines.insert(lines.indexOf(desktopEntryGroup) + 1, exec);
    }
    QByteArray text = lines.join('\n');
    if (!text.endsWith('\n'))
        text += '\n';
    return text;
}

QString AutostartLoginItem::executableOf(const QByteArray& entry) {
    const std::optional<QStringList> arguments = DesktopEntry::parse(entry).execArguments();
    if (!arguments || arguments->isEmpty())
        return {};
    return arguments->first();
}

LoginItemStatus AutostartLoginItem::status() const {
    // The program is checked before the entry, so a missing one gives notFound even when an entry
    // exists.
    const QFileInfo program(m_programPath);
    if (m_programPath.isEmpty() || !program.isFile())
        return LoginItemStatus::notFound;
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notRegistered;
    const QByteArray entry = file.read(64 * 1024);
    const DesktopEntry values = DesktopEntry::parse(entry);
    if (values.boolean(QStringLiteral("Hidden")) == true ||
        values.boolean(QStringLiteral("X-GNOME-Autostart-enabled")) == false)
        return LoginItemStatus::notRegistered;
    const QString executable = executableOf(entry);
    if (executable.isEmpty())
        return LoginItemStatus::notRegistered;
    const QFileInfo started(executable);
    // Equal absolute paths suffice; otherwise links are resolved, so an entry that starts the
    // program through a symlink still counts. canonicalFilePath() is empty for a file that does
    // not exist, and an empty result must not pass as a match.
    const bool same = started.absoluteFilePath() == program.absoluteFilePath() ||
                      (!started.canonicalFilePath().isEmpty() &&
                       started.canonicalFilePath() == program.canonicalFilePath());
    return same ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void AutostartLoginItem::registerApp() {
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        const QFileInfo blocker(folder);
        throw LoginItemError(blocker.exists() && !blocker.isDir()
                                 ? QStringLiteral("Could not create %1: a file is in its place")
                                       .arg(readablePath(folder))
                                 : QStringLiteral("Could not create %1").arg(readablePath(folder)));
    }
    const QString path = entryPath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw LoginItemError(
            QStringLiteral("Could not write %1: %2").arg(readablePath(path), file.errorString()));
    const QByteArray text = entryText();
    // QSaveFile replaces the entry only in commit(). A short write skips it, so an earlier entry
    // survives a failure unchanged.
    if (file.write(text) != text.size() || !file.commit())
        throw LoginItemError(
            QStringLiteral("Could not write %1: %2").arg(readablePath(path), file.errorString()));
}

void AutostartLoginItem::unregisterApp() {
    const QString path = entryPath();
    const QFileInfo entry(path);
    // exists() follows links and is false for a dangling one, hence the second test. remove() then
    // deletes the link itself, not its target.
    if (!entry.exists() && !entry.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw LoginItemError(
            QStringLiteral("Could not remove %1: %2").arg(readablePath(path), file.errorString()));
}

} // namespace voxlet::platform
