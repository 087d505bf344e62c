#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace voxlet {

// Finds the Claude Code session a terminal shows among the session logs under
// "~/.claude/projects" (one folder per project, one JSON Lines file per session), and reads
// the newest working directory and assistant message from a bounded window of a file. Only
// reads; links are never followed and no more than the window is read of a file.
class ClaudeCodeSessionFinder {
public:
    static constexpr qint64 tailWindow = 65536;
    static constexpr qint64 headWindow = 32768;

    struct Candidate {
        QString path;
        QDateTime modified;
        bool operator==(const Candidate&) const = default;
    };

    struct SessionRecord {
        QString path;
        QString cwd;
        std::optional<QString> launchCwd;
        std::optional<QString> projectFolder;
        double ageSeconds = 0;
        bool operator==(const SessionRecord&) const = default;
    };

    struct Tail {
        std::optional<QString> cwd;
        std::optional<QString> reply;
        bool operator==(const Tail&) const = default;
    };

    struct Choice {
        enum class Kind { session, noRecentSession, noMatch, ambiguous };
        Kind kind = Kind::noMatch;
        QString path; // the session file, for `session`

        static Choice session(QString path) { return {Kind::session, std::move(path)}; }
        static Choice of(Kind kind) { return {kind, {}}; }
        bool operator==(const Choice&) const = default;
    };

    struct Match {
        bool movedTo = false;
        int score = 0;
        bool operator==(const Match&) const = default;
        bool operator<(const Match& other) const {
            return movedTo != other.movedTo ? !movedTo : score < other.score;
        }
    };

    ClaudeCodeSessionFinder(QString projectsDirectory, std::function<QDateTime()> now,
                            double recentSeconds, double exactMatchRecentSeconds,
                            QString homePath = defaultHomePath());

    // Sessions whose file changed within the exact-match window, newest first.
    std::vector<Candidate> recentSessionFiles() const;
    Choice choose(const QStringList& strong, const QStringList& weak) const;

    static QString defaultHomePath();
    static QString projectFolderName(const QString& path);
    static std::optional<Tail> readTail(const QString& path, qint64 maxBytes);
    static Tail parseTail(const QString& text, bool dropFirstLine);
    static std::optional<QString> assistantText(const QJsonObject& entry);
    static std::optional<QString> launchCwdFromHead(const QString& text, bool truncated,
                                                    const QString& projectFolder);
    static std::optional<SessionRecord> readSessionRecord(const Candidate& candidate,
                                                          const QDateTime& now);

    static Choice rank(const std::vector<SessionRecord>& records, const QStringList& strong,
                       const QStringList& weak, const QString& homePath, double recentSeconds);
    static int score(const QStringList& hints, const QString& path, bool weak,
                     const QString& homePath);
    static bool hintContainsPath(const QString& hint, const QString& path);
    static bool hintContainsWord(const QString& hint, const QString& word);
    static bool isDistinctiveFolderName(const QString& name);
    static Choice pickBest(const std::vector<std::pair<SessionRecord, Match>>& matches);
    static std::vector<SessionRecord>
    newestPerProjectFolder(const std::vector<SessionRecord>& records);

private:
    QString m_projectsDirectory;
    std::function<QDateTime()> m_now;
    double m_recentSeconds;
    double m_exactMatchRecentSeconds;
    QString m_homePath;
};

// Names that look like code in a reply (inline code, file names, camelCase, snake_case,
// kebab-case), in order of first appearance, at most `limit`.
QStringList extractCodeTerms(const QString& text, qsizetype limit);
bool isUsableTerm(const QString& term);
bool isCodeLikeTerm(const QString& term);
// Drops terms over 48 units, holding the marker, or repeating one in another letter case.
QStringList finalizeTerms(const QStringList& terms, qsizetype limit);

} // namespace voxlet
