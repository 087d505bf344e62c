/*
 * Writes session logs into a temporary projects directory, then checks how the finder picks files,
 * reads them and matches them to window texts. Time is frozen, so every file age is an exact
 * number of seconds. The early tests take the steps one by one: listing recent files, reading the
 * tail and head of a log, scoring and ranking sessions, and drawing code terms from a reply. The
 * test of the terminal fragment then runs the whole path from log file to context.
 */
#include "context/ClaudeCodeSessions.h"
#include "context/TerminalContextProvider.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace voxlet;
using Finder = ClaudeCodeSessionFinder;
using Kind = Finder::Choice::Kind;

namespace {

// File times are set relative to this moment and the finder gets it as its clock, so a limit can
// be tested to the second.
const QDateTime fixedNow = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);

// Compact JSON escapes line breaks inside strings, so each object takes exactly one line of the
// log.
QByteArray line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject cwdLine(const QString& cwd) {
    return {{"type", "user"}, {"cwd", cwd}};
}

// The outer type stays "assistant" whatever the role is, which lets a test build a line where the
// two disagree. Content may be a plain string or an array of blocks.
QJsonObject replyLine(const QJsonValue& content, const QString& role = "assistant") {
    return {{"type", "assistant"}, {"message", QJsonObject{{"role", role}, {"content", content}}}};
}

class SessionLogs : public ::testing::Test {
protected:
    QString projects() const { return home.path() + "/.claude/projects"; }

    // Creates the project folder when needed and returns the full path. Writing the same name
    // again replaces the old content. A negative age puts the file time after fixedNow.
    QString write(const QString& folder, const QString& name, const QByteArray& content,
                  qint64 ageSeconds) {
        QDir().mkpath(projects() + '/' + folder);
        const QString path = projects() + '/' + folder + '/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The content must reach the disk before the time is set; a buffered write that came later
        // would move the modification time to the present.
        file.flush();
        EXPECT_TRUE(
            file.setFileTime(fixedNow.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        file.close();
        return path;
    }

    // The 7200 is the greatest age in seconds at which a log is still listed.
    Finder finder() const {
        return Finder(
            projects(), [] { return fixedNow; }, 900, 7200, QStringLiteral("/Users/me"));
    }

    // Removes itself with the fixture, so no test sees the logs of another.
    QTemporaryDir home;
};

} // namespace

// The age limit is inclusive: 7200 seconds is listed and 7201 is not. A file dated 60 seconds
// ahead counts as recent and sorts first. The suffix must be lower case, and names such as
// agent-1.jsonl are passed over.
TEST_F(SessionLogs, CandidatesAreRecentRegularJsonlFilesNewestFirst) {
    EXPECT_TRUE(finder().recentSessionFiles().empty()) << "no projects directory";
    const QByteArray content = line(cwdLine("/Users/me/acme"));
    const QString atCutoff = write("-Users-me-acme", "a.jsonl", content, 7200);
    const QString future = write("-Users-me-acme", "b.jsonl", content, -60);
    write("-Users-me-acme", "old.jsonl", content, 7201);
    write("-Users-me-acme", "x.JSONL", content, 10);
    write("-Users-me-acme", "agent-1.jsonl", content, 10);
    // A directory with a fitting name must not be taken for a log.
    QDir().mkpath(projects() + "/-Users-me-acme/y.jsonl");
    ASSERT_EQ(::symlink(QFile::encodeName(atCutoff).constData(),
                        QFile::encodeName(projects() + "/-Users-me-acme/link.jsonl").constData()),
              0);
    // Opening a fifo for reading normally blocks until a writer comes, so code that opened it
    // plainly would hang this test instead of failing it.
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(projects() + "/-Users-me-acme/fifo.jsonl").constData(), 0600),
        0);

    const auto candidates = finder().recentSessionFiles();
    ASSERT_EQ(candidates.size(), 2U);
    EXPECT_EQ(candidates[0].path, future);
    EXPECT_EQ(candidates[1].path, atCutoff);
    EXPECT_FALSE(Finder::readTail(projects() + "/-Users-me-acme/link.jsonl", 100)) << "a link";
    EXPECT_FALSE(Finder::readTail(projects() + "/-Users-me-acme/fifo.jsonl", 100)) << "a fifo";
}

// The directory and the reply are found independently, each from the newest line that can supply
// it. Here the directory comes from the fifth-last object's successor of the old one,
// /Users/me/acme, while the reply comes from a line written before it.
TEST_F(SessionLogs, TailTakesTheNewestCwdAndReplyOutsideSideChains) {
    QByteArray content;
    content += line(cwdLine("/Users/me/old"));
    content += line(replyLine(QJsonArray{QJsonObject{{"type", "text"}, {"text", "A"}},
                                         QJsonObject{{"type", "tool_use"}, {"id", "t"}},
                                         QJsonObject{{"type", "text"}, {"text", "B"}}}));
    content += line(cwdLine("/Users/me/acme"));
    // A reply made of tool use alone has no text, so the earlier one with A and B stays the newest
    // reply. Its two text blocks are joined by a blank line.
    content += line(replyLine(QJsonArray{QJsonObject{{"type", "tool_use"}}}));
    content += line(replyLine("not mine", "user"));
    // This is the last directory in the log, yet the side chain mark keeps it from replacing
    // /Users/me/acme.
    QJsonObject side = cwdLine("/elsewhere");
    side["isSidechain"] = true;
    content += line(side);
    // A line that does not parse and an empty line are passed over without ending the read.
    content += "not json\n\n";
    const QString path = write("-Users-me-acme", "s.jsonl", content, 5);
    const auto tail = Finder::readTail(path, Finder::tailWindow);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->cwd, QStringLiteral("/Users/me/acme"));
    EXPECT_EQ(tail->reply, QStringLiteral("A\n\nB"));

    // A window shorter than the file loses its first, cut line.
    const auto cut = Finder::readTail(path, content.size() - 3);
    // The window lacks the first three bytes of the file, so only the line with /Users/me/old is
    // spoiled and the reply is still found. In the next check the flag says that the text starts
    // mid-line; its single line is dropped and nothing remains.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->reply, QStringLiteral("A\n\nB"));
    EXPECT_EQ(Finder::parseTail(QString::fromUtf8(line(cwdLine("/a"))), true).cwd, std::nullopt);
}

// The current directory is the newest one in the log, while the launch directory is the one the
// project folder is named after. Folder names turn slashes, spaces and dots into hyphens, so
// /tmp/my app.new becomes -tmp-my-app-new.
TEST_F(SessionLogs, LaunchDirectoryComesFromTheHeadWhenTheSessionMoved) {
    QByteArray content = line(cwdLine("/Users/me/acme")) + line(cwdLine("/Users/me/acme/sub"));
    const QString path = write("-Users-me-acme", "s.jsonl", content, 5);
    const auto record = Finder::readSessionRecord({path, fixedNow.addSecs(-5)}, fixedNow);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cwd, QStringLiteral("/Users/me/acme/sub"));
    EXPECT_EQ(record->launchCwd, QStringLiteral("/Users/me/acme"));
    EXPECT_EQ(record->projectFolder, QStringLiteral("-Users-me-acme"));
    EXPECT_EQ(record->ageSeconds, 5);
    EXPECT_EQ(Finder::projectFolderName("/tmp/my app.new"), QStringLiteral("-tmp-my-app-new"));
    EXPECT_FALSE(Finder::launchCwdFromHead(QString(40000, u'x'), true, "-x"));
}

TEST(SessionMatching, ScoresAndChoices) {
    const QString home = QStringLiteral("/Users/me");
    struct Case {
        const char* hint;
        const char* path;
        bool weak;
        int score;
    };
    // A full path inside a longer text scores far above a bare name, but it must end where the
    // directory name ends: app-old does not match app. With the weak flag set, "app" earns nothing
    // while "billing-svc" still earns 1. Naming the parent folder as well raises that to 2.
    const Case cases[] = {
        {"cd /Users/me/work/app && ls", "/Users/me/work/app", false, 104},
        {"/Users/me/work/app-old", "/Users/me/work/app", false, 0},
        {"app", "/Users/me/web/app", true, 0},
        {"billing-svc", "/Users/me/ui/billing-svc", true, 1},
        {"acme billing-svc", "/Users/me/acme/billing-svc", false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Finder::score({c.hint}, c.path, c.weak, home), c.score) << c.hint;

    // Unless a launch directory is given, it equals the current one, which describes a session
    // that never moved.
    const auto record = [](const char* path, const char* cwd, const char* folder, double age,
                           std::optional<QString> launch = std::nullopt) {
        Finder::SessionRecord r;
        r.path = path;
        r.cwd = cwd;
        r.projectFolder = QString::fromUtf8(folder);
        r.ageSeconds = age;
        r.launchCwd = launch ? launch : QString::fromUtf8(cwd);
        return r;
    };
    EXPECT_EQ(
        Finder::rank({record("a", "/Users/me/work/app", "f", 10)}, {"~/work/app"}, {}, home, 900),
        Finder::Choice::session("a"));
    // Equal matches in different project folders cannot be told apart, so no session is chosen. In
    // the next check both records share folder f, and the younger one, aged 10 against 30, wins.
    EXPECT_EQ(Finder::rank({record("a", "/x/acme", "f1", 10), record("b", "/y/acme", "f2", 10)},
                           {"acme"}, {}, home, 900)
                  .kind,
              Kind::ambiguous);
    EXPECT_EQ(Finder::rank({record("a", "/x/acme", "f", 30), record("b", "/y/acme", "f", 10)},
                           {"acme"}, {}, home, 900),
              Finder::Choice::session("b"));
    // The session that went from /w to /w/zed wins through "zed", although the other session's
    // full path is also among the hints.
    EXPECT_EQ(Finder::rank({record("full", "/Users/me/work/app", "f1", 10),
                            record("moved", "/w/zed", "f2", 10, QStringLiteral("/w"))},
                           {"/Users/me/work/app", "zed"}, {}, home, 900),
              Finder::Choice::session("moved"));
    // Hints in the second list count only up to the age limit: 901 seconds against 900 gives no
    // match. The same name in the first list still matches at 7000 seconds.
    EXPECT_EQ(
        Finder::rank({record("a", "/w/billing-svc", "f", 901)}, {}, {"billing-svc"}, home, 900)
            .kind,
        Kind::noMatch);
    EXPECT_EQ(
        Finder::rank({record("a", "/w/billing-svc", "f", 7000)}, {"billing-svc"}, {}, home, 900),
        Finder::Choice::session("a"));
}

TEST(CodeTerms, FromAReply) {
    // One hyphen is too common in prose to mark a term, so my-service is left out while
    // my-cool-service is taken.
    EXPECT_EQ(extractCodeTerms(QStringLiteral("the getUserName function reads MAX_RETRY_COUNT "
                                              "from my-cool-service and my-service"),
                               60),
              (QStringList{"getUserName", "MAX_RETRY_COUNT", "my-cool-service"}));
    // The path is reduced to its file name, and the later bare mention adds no second entry.
    EXPECT_EQ(
        extractCodeTerms(QStringLiteral("edit `src/app/settings.json` then settings.json"), 60),
        QStringList{"settings.json"});
    // Backticks alone do not make a term: commands, options and plain capitals such as README are
    // left out.
    EXPECT_EQ(
        extractCodeTerms(QStringLiteral("`ls` `npm run build` `--verbose` `README` `fetchUser` "
                                        "`base64` `user_id`"),
                         60),
        (QStringList{"fetchUser", "base64", "user_id"}));
    // A file name whose stem looks like an identifier gives both forms, the full name first.
    // FetchUser adds nothing after fetchUser.
    EXPECT_EQ(extractCodeTerms(QStringLiteral("user_profile.json Config.JSON Package.resolved "
                                              "fetchUser FetchUser"),
                               60),
              (QStringList{"user_profile.json", "user_profile", "fetchUser"}));
    // Inline code the redactor would change on its own is not offered.
    const QString key = QStringLiteral("AKIA") + QString(16, u'B');
    EXPECT_TRUE(extractCodeTerms(QStringLiteral("`") + key + QStringLiteral("`"), 60).isEmpty());
    QString many;
    for (int i = 0; i < 70; ++i)
        many += QStringLiteral("name_%1 ").arg(i);
    // The cap keeps the earliest terms, so of name_0 to name_69 the last one kept is name_59.
    const QStringList capped = extractCodeTerms(many, 60);
    ASSERT_EQ(capped.size(), 60);
    EXPECT_EQ(capped.last(), QStringLiteral("name_59"));
}

// The first text has 2901 units, so keeping 1500 puts the cut at index 1401, where the c run
// begins. The space 60 units later moves the start to index 1462 and leaves the 1439 d's.
TEST(TerminalReply, TailStartsAtALineOrWordNearTheCut) {
    // With 5000 units the cut falls at 3500, inside the y run. No space or line break follows, so
    // the full 1500 units are kept.
    const QString words = QString(3400, u'x') + u' ' + QString(1599, u'y');
    // The cut begins inside the x run; the first space within 160 units moves it on.
    EXPECT_EQ(tailFromLineStart(QString(1400, u'a') + u'b' + QString(60, u'c') + u' ' +
                                    QString(1439, u'd'),
                                1500),
              QString(1439, u'd'));
    EXPECT_EQ(tailFromLineStart(words, 1500), QString(1500, u'y'));
    // The cut falls at index 50 of 1550. A space comes 47 units later and a line break 49 units
    // later; the line break is preferred although it is further on.
    EXPECT_EQ(tailFromLineStart(QString(50, u'z') + QString(27, u'a') + QString(20, u'b') + u' ' +
                                    u'c' + u'\n' + QString(1450, u'e'),
                                1500),
              QString(1450, u'e'));
    EXPECT_EQ(tailFromLineStart(QStringLiteral("short"), 1500), QStringLiteral("short"));
}

// Without a reply the fragment still carries the project name as a term. Once the log holds a
// reply, its terms follow that name, and the secret in its text is redacted.
TEST_F(SessionLogs, TerminalFragmentFromTheChosenSession) {
    write("-Users-me-acme", "s.jsonl", line(cwdLine("/Users/me/acme")), 5);
    const auto fragment = TerminalContextProvider::makeFragment(projects(), [] { return fixedNow; },
                                                                {"claude \u2014 ~/acme"}, {});
    ASSERT_TRUE(fragment);
    EXPECT_FALSE(fragment->replyTo);
    EXPECT_EQ(fragment->terms, QStringList{"acme"});

    write("-Users-me-acme", "s.jsonl",
          line(cwdLine("/Users/me/acme")) +
              line(replyLine("Fixed parseConfig in config.toml. Token: sk-abcdefgh12345678")),
          5);
    const auto withReply =
        TerminalContextProvider::makeFragment(projects(), [] { return fixedNow; }, {"~/acme"}, {});
    ASSERT_TRUE(withReply);
    EXPECT_EQ(withReply->replyTo,
              QStringLiteral("Fixed parseConfig in config.toml. Token: [redacted]"));
    EXPECT_EQ(withReply->terms, (QStringList{"acme", "parseConfig", "config.toml"}));
    // With no hints there is no fragment, even though a fresh log exists.
    EXPECT_FALSE(
        TerminalContextProvider::makeFragment(projects(), [] { return fixedNow; }, {}, {}));
}

TEST(SessionLogLines, LinesTheFinderCannotUseGiveNothing) {
    struct Case {
        const char* line;
        std::optional<QString> cwd;
        std::optional<QString> reply;
    };
    // Values of the wrong type are ignored instead of being converted: a numeric cwd gives
    // nothing, and only a true boolean marks a side chain, so "yes" does not. Replies are trimmed,
    // and one that is only white space counts as none.
    const Case cases[] = {
        {R"({"cwd": ""})", std::nullopt, std::nullopt},
        {R"({"cwd": 42})", std::nullopt, std::nullopt},
        {R"(["cwd", "/a"])", std::nullopt, std::nullopt},
        {R"({"cwd": "/a", "isSidechain": true})", std::nullopt, std::nullopt},
        {R"({"cwd": "/a", "isSidechain": "yes"})", QStringLiteral("/a"), std::nullopt},
        {R"({"type": "assistant", "message": {"role": "assistant", "content": 7}})", std::nullopt,
         std::nullopt},
        {R"({"type": "assistant", "message": {"role": "assistant", "content": "  \n "}})",
         std::nullopt, std::nullopt},
        {R"({"type": "assistant", "message": {"role": "assistant", "content": [{"type": "text", "text": 5}]}})",
         std::nullopt, std::nullopt},
        {R"({"type": "assistant", "message": "hello"})", std::nullopt, std::nullopt},
        {R"({"type": "assistant", "message": {"role": "assistant", "content": " ok "}})",
         std::nullopt, QStringLiteral("ok")},
        {"{\"cwd\": \"/a\"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto tail = Finder::parseTail(QString::fromUtf8(c.line), false);
        EXPECT_EQ(tail.cwd, c.cwd) << c.line;
        EXPECT_EQ(tail.reply, c.reply) << c.line;
    }
}
