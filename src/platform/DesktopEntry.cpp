/*
 * Reads a desktop-entry file in two stages. parse() stores the main group's values exactly as
 * written, and the accessors interpret them on each request, so a malformed value matters only to
 * the caller that asks for it. An Exec line passes through two layers of escaping: string()
 * resolves the format's own escapes, then splitExec() applies quoting and field codes to the
 * result. Swapping the two would change what a backslash means.
 */
#include "platform/DesktopEntry.h"

namespace voxlet::platform {

namespace {

const QString mainGroup = QStringLiteral("[Desktop Entry]");

QString unescapedString(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        // Taking the next character here consumes the pair, so a resolved backslash cannot start
        // another escape: the three characters \\s give \s, not a backslash and a space.
        const QChar next = value[++i];
        if (next == u's')
            text += u' ';
        else if (next == u'n')
            text += u'\n';
        else if (next == u't')
            text += u'\t';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'\\')
            text += u'\\';
        else
            text += QStringLiteral("\\") + next;
    }
    return text;
}

// "%%" is not covered here; splitExec() tests for it before asking this.
bool isFieldCode(QChar c) {
    return QStringLiteral("fFuUickdDnNvm").contains(c);
}

} // namespace

DesktopEntry DesktopEntry::parse(const QByteArray& text) {
    DesktopEntry entry;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Any header ends the current group, and only an exact match of the whole trimmed line
            // opens the main one.
            inGroup = line == mainGroup;
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Covers both a line without "=" (-1) and one with an empty key (0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Only the first "=" separates, so "Exec=env A=b app" has the key "Exec" and the value
        // "env A=b app".
        if (!entry.rawValue(key))
            entry.m_values.append({key, line.mid(equals + 1).trimmed()});
    }
    return entry;
}

std::optional<QString> DesktopEntry::rawValue(const QString& key) const {
    for (const auto& [name, value] : m_values) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntry::string(const QString& key) const {
    const std::optional<QString> value = rawValue(key);
    if (!value)
        return std::nullopt;
    return unescapedString(*value);
}

std::optional<bool> DesktopEntry::boolean(const QString& key) const {
    const std::optional<QString> value = rawValue(key);
    // An empty optional equals neither literal, so an absent key falls through to none.
    if (value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<QString> DesktopEntry::displayName(const QString& key) const {
    const std::optional<QString> value = string(key);
    if (!value)
        return std::nullopt;
    QString name;
    name.reserve(value->size());
    for (const QChar c : *value) {
        // Runs after the escapes are resolved, so a written \n or \t is dropped as well: "A\nB"
        // becomes "AB".
        if (c.category() != QChar::Other_Control)
            name += c;
    }
    name = name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QStringList> DesktopEntry::execArguments() const {
    const std::optional<QString> exec = string(QStringLiteral("Exec"));
    if (!exec)
        return std::nullopt;
    return splitExec(*exec);
}

std::optional<QStringList> DesktopEntry::splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
    bool started = false; // the argument has a character or a quote of its own
    const auto finish = [&] {
        // Tested instead of whether the text is empty: "" in quotes sets the flag and yields an
        // empty argument, while a lone %f leaves it unset and yields none. Repeated separators add
        // nothing for the same reason.
        if (started)
            arguments.append(current);
        current.clear();
        started = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            finish();
        } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
            current += u'%';
            started = true;
            ++i;
        } else if (c == u'%' && i + 1 < exec.size() && isFieldCode(exec[i + 1])) {
            // Skips the code without setting the flag. An unknown code such as %z reaches the last
            // branch, and both of its characters stay.
            ++i;
        } else if (c == u'\\') {
            if (i + 1 == exec.size())
                return std::nullopt;
            current += exec[++i];
            started = true;
        } else if (c == u'\'') {
            const qsizetype end = exec.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            // Quotes do not end an argument, so a'b c'd is the single argument "ab cd".
            current += exec.mid(i + 1, end - i - 1);
            started = true;
            i = end;
        } else if (c == u'"') {
            started = true;
            // Leaves only at the closing quote or by returning at the end of the text. An escaped
            // quote is consumed together with its backslash, so it is never taken for the closing
            // one.
            for (++i;; ++i) {
                if (i == exec.size())
                    return std::nullopt;
                const QChar inner = exec[i];
                if (inner == u'"')
                    break;
                if (inner == u'\\' && i + 1 < exec.size() &&
                    QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                    current += exec[++i];
                } else if (inner == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
                    current += u'%';
                    ++i;
                } else if (inner == u'%' && i + 1 < exec.size() && isFieldCode(exec[i + 1])) {
                    ++i;
                } else {
                    current += inner;
                }
            }
        } else {
            current += c;
            started = true;
        }
    }
    // The last argument has no separator after it. Empty input gives an empty list, not none.
    finish();
    return arguments;
}

} // namespace voxlet::platform
