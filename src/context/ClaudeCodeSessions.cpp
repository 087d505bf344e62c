/*
 * Picks the session log that best fits a set of hint strings, by comparing them with the working
 * directories recorded in recent logs, and separately pulls code-like names out of reply text.
 * choose() lists recent files, builds a record from the end of each file and sometimes its start,
 * and hands the records to rank(), which turns to weak hints only when strong ones match nothing.
 * pickBest() then settles ties or reports them as ambiguous. Parsing, scoring and ranking are
 * static and work on plain values; only the listing and reading steps touch the disk.
 * extractCodeTerms() merges several pattern searches by position before finalizeTerms() removes
 * repeats and applies the limit.
 */
#include "context/ClaudeCodeSessions.h"

#include "context/ContextRedactor.h"
#include "platform/regex/RegularExpression.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voxlet {

using platform::RegularExpression;

namespace {

// Entries are lower case, so a name has to be lower-cased before the lookup, as both users of this
// set do.
const QSet<QString>& genericFolderNames() {
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name :
             {"users",     "user",    "home",    "personal", "work",      "workspace", "workspaces",
              "projects",  "project", "code",    "src",      "dev",       "repos",     "repo",
              "documents", "desktop", "brindo",  "tmp",      "app",       "apps",      "lib",
              "test",      "tests",   "web",     "api",      "docs",      "main",      "master",
              "build",     "dist",    "www",     "server",   "client",    "backend",   "frontend",
              "public",    "source",  "sources", "git",      "github",    "tools",     "scripts",
              "data",      "demo",    "example", "worktree", "worktrees", ".claude",   "claude"})
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

// Counting "-" and "." as part of a word keeps a short folder name from matching inside a longer
// one: "app" is not a word of "my-app" or "app.js".
bool isWordCharacter(QChar c) {
    return c.isLetter() || c.isNumber() || c == u'_' || c == u'-' || c == u'.';
}

// Opens a regular file without following a link and without blocking on a fifo; -1 for
// anything else.
int openRegularFile(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    // The type is checked on the open descriptor rather than on the path, so the file that was
    // checked is the one that gets read even if the path is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Up to `maxBytes` from `offset`, however the file grows meanwhile; nullopt on a read error.
std::optional<QByteArray> readAt(int fd, qint64 offset, qint64 maxBytes) {
    QByteArray data;
    data.resize(maxBytes);
    qint64 total = 0;
    while (total < maxBytes) {
        // pread may return fewer bytes than asked for, so the loop continues from `total` until
        // the window is full or the file ends.
        const ssize_t n =
            ::pread(fd, data.data() + total, size_t(maxBytes - total), offset + total);
        if (n < 0) {
            // A signal interrupted the call before it read anything; the same range is tried
            // again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
    }
    // Cuts off the unfilled part of the buffer when the file ended before the window did.
    data.resize(total);
    return data;
}

// Returns nothing for malformed JSON, for values that are not objects and for entries flagged as a
// side chain. Callers skip all three alike, so a side chain never supplies a working directory or
// a reply.
std::optional<QJsonObject> parseLine(const QString& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (object.value(QStringLiteral("isSidechain")).toBool(false))
        return std::nullopt;
    return object;
}

std::optional<QString> nonEmptyCwd(const QJsonObject& object) {
    const QJsonValue cwd = object.value(QStringLiteral("cwd"));
    if (!cwd.isString() || cwd.toString().isEmpty())
        return std::nullopt;
    return cwd.toString();
}

QStringList pathComponents(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

// The two time windows act at different stages: exactMatchRecentSeconds decides which files are
// listed at all, while recentSeconds narrows only the weak pass in rank().
ClaudeCodeSessionFinder::ClaudeCodeSessionFinder(QString projectsDirectory,
                                                 std::function<QDateTime()> now,
                                                 double recentSeconds,
                                                 double exactMatchRecentSeconds, QString homePath)
    : m_projectsDirectory(std::move(projectsDirectory)), m_now(std::move(now)),
      m_recentSeconds(recentSeconds), m_exactMatchRecentSeconds(exactMatchRecentSeconds),
      m_homePath(std::move(homePath)) {}

// Strips trailing slashes because rank() adds its own when it expands "~/". The size check leaves
// a bare "/" intact.
QString ClaudeCodeSessionFinder::defaultHomePath() {
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    return home;
}

// Rebuilds the folder name that belongs to a working directory: "/home/dev/my.app" becomes
// "-home-dev-my-app". The mapping cannot be reversed, since "/a/b-c" and "/a/b/c" give the same
// name, so the code encodes a known path and compares names instead of decoding a folder.
QString ClaudeCodeSessionFinder::projectFolderName(const QString& path) {
    QString name;
    name.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
        name += keep ? c : QChar(u'-');
    }
    return name;
}

std::vector<ClaudeCodeSessionFinder::Candidate>
ClaudeCodeSessionFinder::recentSessionFiles() const {
    // A window of 600 seconds puts the cutoff 600000 ms before now. A file modified exactly at the
    // cutoff still counts.
    const QDateTime cutoff = m_now().addMSecs(qint64(-m_exactMatchRecentSeconds * 1000));
    std::vector<Candidate> candidates;
    const QDir projects(m_projectsDirectory);
    // Links are skipped: a folder or file must be one itself, not point at one.
    const auto folders =
        projects.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& folder : folders) {
        if (folder.isSymLink() || !folder.isDir())
            continue;
        const auto files =
            QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort);
        for (const QFileInfo& file : files) {
            if (file.isSymLink() || !file.isFile() || file.suffix() != u"jsonl" ||
                file.fileName().startsWith(u"agent-"))
                continue;
            const QDateTime modified = file.lastModified().toUTC();
            if (!modified.isValid() || modified < cutoff)
                continue;
            candidates.push_back({file.filePath(), modified});
        }
    }
    // Stable, so files with equal times stay in listing order.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    return candidates;
}

// Reads at most the last maxBytes of the file and parses them. An unreadable or empty file gives
// nullopt, whereas a readable one without usable entries gives a Tail with both fields unset.
std::optional<ClaudeCodeSessionFinder::Tail> ClaudeCodeSessionFinder::readTail(const QString& path,
                                                                               qint64 maxBytes) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const qint64 size = info.st_size;
    // With a 65536-byte window, a file of 100000 bytes is read from offset 34464; one that fits in
    // the window is read from the start.
    const qint64 start = size > maxBytes ? size - maxBytes : 0;
    const auto data = readAt(fd, start, maxBytes);
    ::close(fd);
    if (!data || data->isEmpty())
        return std::nullopt;
    // A start other than 0 usually falls inside a line, perhaps even inside a multi-byte
    // character, so parseTail() is told to drop the first line.
    return parseTail(QString::fromUtf8(*data), start != 0);
}

// Walks from the newest line to the oldest and fills each field from the first entry that has it.
// The directory and the reply can therefore come from different lines, and the walk stops as soon
// as both are known.
ClaudeCodeSessionFinder::Tail ClaudeCodeSessionFinder::parseTail(const QString& text,
                                                                 bool dropFirstLine) {
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // If a single long line fills the whole window, this leaves no lines and the result is empty.
    if (dropFirstLine && !lines.isEmpty())
        lines.removeFirst();
    Tail tail;
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const auto object = parseLine(*line);
        if (!object)
            continue;
        if (!tail.cwd)
            tail.cwd = nonEmptyCwd(*object);
        if (!tail.reply)
            tail.reply = assistantText(*object);
        if (tail.cwd && tail.reply)
            break;
    }
    return tail;
}

// Accepts an entry only if both its own type and the role of its message say "assistant". Content
// may be a plain string or an array of parts; of an array only the text parts are kept, so text
// "A", another kind of part and text "B" give "A", a blank line and "B".
std::optional<QString> ClaudeCodeSessionFinder::assistantText(const QJsonObject& entry) {
    if (entry.value(QStringLiteral("type")).toString() != u"assistant")
        return std::nullopt;
    const QJsonValue message = entry.value(QStringLiteral("message"));
    if (!message.isObject() ||
        message.toObject().value(QStringLiteral("role")).toString() != u"assistant")
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    QStringList parts;
    if (content.isString()) {
        parts.append(content.toString());
    } else if (content.isArray()) {
        for (const QJsonValue& part : content.toArray()) {
            const QJsonObject object = part.toObject();
            if (object.value(QStringLiteral("type")).toString() == u"text" &&
                object.value(QStringLiteral("text")).isString())
                parts.append(object.value(QStringLiteral("text")).toString());
        }
    }
    const QString joined = parts.join(QStringLiteral("\n\n")).trimmed();
    // An entry with no text counts as no reply, which lets parseTail() go on to an older entry.
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

// Looks for the directory the session started in. The first entry with a directory decides: if its
// encoded name equals the project folder it is returned, otherwise the search ends without looking
// at later entries.
std::optional<QString> ClaudeCodeSessionFinder::launchCwdFromHead(const QString& text,
                                                                  bool truncated,
                                                                  const QString& projectFolder) {
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // The last line of a full window may be cut off in the middle.
    if (truncated && !lines.isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        const auto object = parseLine(line);
        if (!object)
            continue;
        const auto cwd = nonEmptyCwd(*object);
        if (!cwd)
            continue;
        if (projectFolderName(*cwd) == projectFolder)
            return cwd;
        return std::nullopt;
    }
    return std::nullopt;
}

// Builds the record that rank() works on. A file whose tail names no working directory gives
// nullopt, because there would be nothing to score.
std::optional<ClaudeCodeSessionFinder::SessionRecord>
ClaudeCodeSessionFinder::readSessionRecord(const Candidate& candidate, const QDateTime& now) {
    const auto tail = readTail(candidate.path, tailWindow);
    if (!tail || !tail->cwd)
        return std::nullopt;
    SessionRecord record;
    record.path = candidate.path;
    record.cwd = *tail->cwd;
    record.projectFolder = QFileInfo(candidate.path).dir().dirName();
    // When the newest directory still encodes to the folder name, it is also the launch directory
    // and the head need not be read. Otherwise the session has moved, and the start of the file is
    // searched. If that fails, launchCwd stays unset and the record is scored by cwd alone.
    if (projectFolderName(record.cwd) == *record.projectFolder) {
        record.launchCwd = record.cwd;
    } else if (const int fd = openRegularFile(candidate.path); fd >= 0) {
        const auto head = readAt(fd, 0, headWindow);
        ::close(fd);
        if (head)
            record.launchCwd = launchCwdFromHead(QString::fromUtf8(*head),
                                                 head->size() >= headWindow, *record.projectFolder);
    }
    // A modification time later than `now` would give a negative age; it is clamped to 0.
    record.ageSeconds = std::max(0.0, candidate.modified.msecsTo(now) / 1000.0);
    return record;
}

// Having no recent files is reported before having no hints, so noRecentSession wins when both are
// true. Files that give no record are skipped silently; if none gives one, rank() answers noMatch.
ClaudeCodeSessionFinder::Choice ClaudeCodeSessionFinder::choose(const QStringList& strong,
                                                                const QStringList& weak) const {
    const auto candidates = recentSessionFiles();
    if (candidates.empty())
        return Choice::of(Choice::Kind::noRecentSession);
    if (strong.isEmpty() && weak.isEmpty())
        return Choice::of(Choice::Kind::noMatch);
    // One clock reading serves all records, so their ages can be compared with each other.
    const QDateTime now = m_now();
    std::vector<SessionRecord> records;
    for (const Candidate& candidate : candidates) {
        if (auto record = readSessionRecord(candidate, now))
            records.push_back(std::move(*record));
    }
    return rank(records, strong, weak, m_homePath, m_recentSeconds);
}

// Strong hints are tried on every record. Weak hints are used only if no record matched a strong
// one, and then only on records no older than recentSeconds. An ambiguous strong result is final
// and does not fall through to the weak pass.
ClaudeCodeSessionFinder::Choice
ClaudeCodeSessionFinder::rank(const std::vector<SessionRecord>& records, const QStringList& strong,
                              const QStringList& weak, const QString& homePath,
                              double recentSeconds) {
    // Working directories are compared as absolute paths, so "~/src/voxlet" with the home
    // "/home/dev" has to become "/home/dev/src/voxlet" before it can match.
    const auto normalised = [&homePath](const QStringList& hints) {
        QStringList out;
        for (QString hint : hints) {
            if (hint.contains(u'~'))
                hint.replace(QStringLiteral("~/"), homePath + u'/');
            out.append(hint);
        }
        return out;
    };
    const auto pass = [&](const QStringList& hints, bool weakPass) {
        std::vector<std::pair<SessionRecord, Match>> kept;
        for (const SessionRecord& record : records) {
            if (weakPass && record.ageSeconds > recentSeconds)
                continue;
            const int c = score(hints, record.cwd, weakPass, homePath);
            Match match;
            // For a session that left its launch directory, either directory may earn the score,
            // but movedTo is set only if the current one matches. Match orders by movedTo first,
            // so a moved session with score 1 beats an unmoved one with score 103.
            if (record.launchCwd && *record.launchCwd != record.cwd) {
                const int l = score(hints, *record.launchCwd, weakPass, homePath);
                match = {c > 0, std::max(c, l)};
            } else {
                match = {false, c};
            }
            if (match.score > 0)
                kept.emplace_back(record, match);
        }
        return kept;
    };
    const auto strongMatches = pass(normalised(strong), false);
    if (!strongMatches.empty())
        return pickBest(strongMatches);
    const auto weakMatches = pass(normalised(weak), true);
    if (weakMatches.empty())
        return Choice::of(Choice::Kind::noMatch);
    return pickBest(weakMatches);
}

// Rates how well the hints point at a path; 0 means no match. A full path in a hint gives 100 plus
// its depth, while folder names alone give at most 3, so a path hit outranks any set of name hits.
int ClaudeCodeSessionFinder::score(const QStringList& hints, const QString& path, bool weak,
                                   const QString& homePath) {
    const QStringList components = pathComponents(path);
    for (const QString& hint : hints) {
        // The depth favours the more specific directory. A hint holding "/home/dev/voxlet" also
        // contains "/home/dev", and the scores are 103 and 102.
        if (hintContainsPath(hint, path))
            return 100 + int(components.size());
    }
    if (components.isEmpty())
        return 0;
    const QString& last = components.last();
    const auto anyHintHasWord = [&hints](const QString& word) {
        return std::any_of(hints.begin(), hints.end(),
                           [&word](const QString& hint) { return hintContainsWord(hint, word); });
    };
    // The last folder has to be named in a hint, otherwise parent folders count for nothing. Names
    // under three characters are ignored, and weak hints also need a distinctive name.
    if (last.size() < 3 || (weak && !isDistinctiveFolderName(last)) || !anyHintHasWord(last))
        return 0;
    // Folders that belong to the home path are shared by every project below it and tell nothing
    // about which one is meant.
    QSet<QString> homeComponents;
    for (const QString& component : pathComponents(homePath))
        homeComponents.insert(component.toLower());
    int total = 1;
    const qsizetype n = components.size();
    // Looks at no more than two parents of the last folder. For "/home/dev/orbit/voxlet" with the
    // home "/home/dev" and a strong hint "orbit voxlet", "dev" is skipped and "orbit" adds one,
    // giving 2.
    for (qsizetype i = std::max<qsizetype>(0, n - 3); i < n - 1; ++i) {
        const QString& component = components[i];
        const QString lower = component.toLower();
        if (component.size() >= 3 && !genericFolderNames().contains(lower) &&
            !homeComponents.contains(lower) && (!weak || isDistinctiveFolderName(component)) &&
            anyHintHasWord(component))
            ++total;
    }
    return total;
}

// Finds the path in the hint, case-sensitively, where it ends at a component or word boundary:
// "/src/app" is found in "/src/app/main.c" but not in "/src/app-old". An occurrence that fails the
// test is passed over and the search goes on behind it.
bool ClaudeCodeSessionFinder::hintContainsPath(const QString& hint, const QString& path) {
    // An empty string is found at every position without moving `from` forward, so the loop below
    // might not end.
    if (path.isEmpty())
        return false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = hint.indexOf(path, from, Qt::CaseSensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + path.size();
        if (end == hint.size() || hint[end] == u'/' || !isWordCharacter(hint[end]))
            return true;
        from = end;
    }
}

// Unlike the path search this ignores letter case and needs a boundary on both sides: "voxlet" is
// found in "Voxlet: main" but not in "voxlet2" or "my-voxlet".
bool ClaudeCodeSessionFinder::hintContainsWord(const QString& hint, const QString& word) {
    if (word.isEmpty())
        return false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = hint.indexOf(word, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + word.size();
        const bool before = at == 0 || !isWordCharacter(hint[at - 1]);
        const bool after = end == hint.size() || !isWordCharacter(hint[end]);
        if (before && after)
            return true;
        from = end;
    }
}

// Tells whether a folder name is unusual enough to be trusted when it turns up in a weak hint.
// "notebook" passes with 8 characters and "voxlet2" through its digit, while "voxlet" is too short
// and plain; a generic name such as "documents" fails despite its length.
bool ClaudeCodeSessionFinder::isDistinctiveFolderName(const QString& name) {
    if (genericFolderNames().contains(name.toLower()))
        return false;
    if (name.size() > 7)
        return true;
    for (const QChar c : name) {
        if (c == u'-' || c == u'_' || c == u'.' || c.isNumber())
            return true;
    }
    return false;
}

// Keeps the records that share the best match and chooses among them. Sessions in different
// directories that tie are reported as ambiguous instead of being guessed between.
ClaudeCodeSessionFinder::Choice
ClaudeCodeSessionFinder::pickBest(const std::vector<std::pair<SessionRecord, Match>>& matches) {
    if (matches.empty())
        return Choice::of(Choice::Kind::noMatch);
    Match best = matches.front().second;
    for (const auto& [record, match] : matches) {
        if (best < match)
            best = match;
    }
    std::vector<SessionRecord> kept;
    for (const auto& [record, match] : matches) {
        if (match == best)
            kept.push_back(record);
    }
    // Sessions that did not win by moving are first reduced to the newest of each project folder,
    // so old sessions of one project cannot make the result ambiguous. Moved sessions all stay,
    // because their project folder reflects where they started and not where they are now.
    if (!best.movedTo)
        kept = newestPerProjectFolder(kept);
    if (kept.size() == 1)
        return Choice::session(kept.front().path);
    // If all remaining sessions work in the same directory, the youngest is taken; on equal ages
    // the earlier record stays.
    const bool sameCwd = std::all_of(kept.begin(), kept.end(), [&kept](const SessionRecord& r) {
        return r.cwd == kept.front().cwd;
    });
    if (!sameCwd)
        return Choice::of(Choice::Kind::ambiguous);
    const SessionRecord* youngest = &kept.front();
    for (const SessionRecord& record : kept) {
        if (record.ageSeconds < youngest->ageSeconds)
            youngest = &record;
    }
    return Choice::session(youngest->path);
}

// Records without a project folder cannot be grouped, so all of them are kept and placed ahead of
// the grouped ones. Within a folder a later record replaces the kept one only if it is strictly
// younger.
std::vector<ClaudeCodeSessionFinder::SessionRecord>
ClaudeCodeSessionFinder::newestPerProjectFolder(const std::vector<SessionRecord>& records) {
    std::vector<SessionRecord> withoutFolder;
    std::vector<SessionRecord> perFolder;
    for (const SessionRecord& record : records) {
        if (!record.projectFolder) {
            withoutFolder.push_back(record);
            continue;
        }
        auto existing =
            std::find_if(perFolder.begin(), perFolder.end(), [&](const SessionRecord& r) {
                return r.projectFolder == record.projectFolder;
            });
        if (existing == perFolder.end())
            perFolder.push_back(record);
        else if (record.ageSeconds < existing->ageSeconds)
            *existing = record;
    }
    withoutFolder.insert(withoutFolder.end(), perFolder.begin(), perFolder.end());
    return withoutFolder;
}

// ---- Code terms ----

namespace {

// Group 1 is the text between two backticks on the same line, 2 to 80 units long.
const RegularExpression& inlineCode() {
    static const RegularExpression pattern(QStringLiteral("`([^`\\n]{2,80})`"));
    return pattern;
}

// File names: every start in a run of name characters reaches the same "." and extension, so
// each run is tried once.
const ContextRedactor::Rule& fileNames() {
    static const ContextRedactor::Rule rule(
        QStringLiteral("\\b[A-Za-z0-9_][A-Za-z0-9_-]*\\.(?:swift|kt|kts|java|ts|tsx|js|jsx|mjs|py|"
                       "go|rs|rb|c|h|m|mm|cpp|hpp|cs|json|ya?ml|toml|plist|xml|html|css|scss|md|"
                       "sql|sh|gradle|lock)\\b"),
        QString(), QStringLiteral("\\b[A-Za-z0-9_][A-Za-z0-9_-]*"));
    return rule;
}

// In order: camel case such as "parseTail" or "ContextRedactor", snake case in all lower or all
// upper letters, and kebab case. The last needs at least two hyphens, so that ordinary words such
// as "well-known" are not taken for code.
const std::vector<std::shared_ptr<RegularExpression>>& namePatterns() {
    static const std::vector<std::shared_ptr<RegularExpression>> patterns = {
        std::make_shared<RegularExpression>(QStringLiteral(
            "\\b(?:[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]+)+|[a-z]+(?:[A-Z][a-z0-9]+)+)\\b")),
        std::make_shared<RegularExpression>(QStringLiteral(
            "\\b(?:[a-z][a-z0-9]*(?:_[a-z0-9]+)+|[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)\\b")),
        std::make_shared<RegularExpression>(
            QStringLiteral("\\b[a-z][a-z0-9]*(?:-[a-z0-9]+){2,}\\b")),
    };
    return patterns;
}

const RegularExpression& caseChange() {
    static const RegularExpression pattern(QStringLiteral("[a-z0-9][A-Z]"));
    return pattern;
}

// Lets inline code such as "parseTail();" shrink to "parseTail" before it is tested.
bool isTrimmedFromCode(QChar c) {
    return QStringView(u".,:;()[]{}\"'").contains(c);
}

} // namespace

// Accepts 2 to 48 UTF-16 units made of letters, digits, marks, "_", "-" and ".", with at least one
// letter: "v1.2" passes and "1.2" does not. A term that holds the redaction marker is refused.
bool isUsableTerm(const QString& term) {
    if (term.size() < 2 || term.size() > 48 || term.startsWith(u'-') ||
        term.contains(ContextRedactor::marker))
        return false;
    bool letter = false;
    // Works on whole code points, since a letter outside the basic plane would otherwise be seen
    // as two surrogates and rejected.
    for (const char32_t c : term.toUcs4()) {
        if (QChar::isLetter(c))
            letter = true;
        if (!(QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_' || c == U'-' ||
              c == U'.'))
            return false;
    }
    return letter;
}

// Beyond being usable, a term needs a visible sign of code: a capital after a lower-case letter or
// digit, one of ".", "-" and "_", or a digit. "parser" fails, "parse2" and "parseTail" pass.
bool isCodeLikeTerm(const QString& term) {
    if (!isUsableTerm(term) || term.size() < 3)
        return false;
    RegularExpression::Matcher matcher(caseChange(), term);
    bool shaped = matcher.find(0).has_value() || term.contains(u'.') || term.contains(u'-') ||
                  term.contains(u'_');
    for (const QChar c : term)
        shaped = shaped || c.isNumber();
    // A term that the redactor would change is left out altogether.
    return shaped && ContextRedactor::redact(term) == term;
}

// Collects candidates with their positions in three rounds, then sorts them into text order. One
// name may be found by several rounds; finalizeTerms() removes the repeats.
QStringList extractCodeTerms(const QString& text, qsizetype limit) {
    std::vector<std::pair<qsizetype, QString>> candidates;
    {
        RegularExpression::Matcher matcher(inlineCode(), text);
        qsizetype from = 0;
        while (from <= text.size()) {
            const auto match = matcher.find(from);
            if (!match)
                break;
            // Continues after the closing backtick, so that it is not taken as the opening one of
            // the next span.
            from = match->span.end;
            if (match->groups.empty() || !match->groups[0])
                continue;
            QString code = match->captured(text, 1);
            while (!code.isEmpty() && isTrimmedFromCode(code.front()))
                code.remove(0, 1);
            while (!code.isEmpty() && isTrimmedFromCode(code.back()))
                code.chop(1);
            // Of a path only the last part is kept: "src/context/Tail.cpp" gives "Tail.cpp".
            const QStringList pieces = code.split(u'/', Qt::SkipEmptyParts);
            const QString piece = pieces.isEmpty() ? code : pieces.last();
            if (isCodeLikeTerm(piece))
                candidates.emplace_back(match->groups[0]->start, piece);
        }
    }
    for (const auto& match : fileNames().findAll(text))
        candidates.emplace_back(match.span.start, match.captured(text, 0));
    for (const auto& pattern : namePatterns()) {
        RegularExpression::Matcher matcher(*pattern, text);
        qsizetype from = 0;
        while (from < text.size()) {
            const auto match = matcher.find(from);
            if (!match)
                break;
            // Moves on by at least one unit, so even an empty match could not stall the loop.
            from = std::max(match->span.end, match->span.start + 1);
            candidates.emplace_back(match->span.start, match->captured(text, 0));
        }
    }
    // Stable, so at equal positions inline code comes before file names and those before name
    // patterns. In "parser_util.cpp" the file name thus precedes "parser_util", which starts at
    // the same place.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    for (const auto& [location, candidate] : candidates)
        texts.append(candidate);
    return finalizeTerms(texts, limit);
}

// The first spelling of a term wins: after "parseTail", a later "ParseTail" is dropped. Skipped
// terms do not count towards the limit, and a limit of 0 or less gives an empty list.
QStringList finalizeTerms(const QStringList& terms, qsizetype limit) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& term : terms) {
        if (kept.size() >= limit)
            break;
        if (term.size() > 48 || term.contains(ContextRedactor::marker))
            continue;
        const QString lower = term.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        kept.append(term);
    }
    return kept;
}

} // namespace voxlet
