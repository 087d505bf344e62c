#include "context/TerminalContextProvider.h"

#include "backend/ContextText.h"
#include "context/ClaudeCodeSessions.h"
#include "context/ContextRedactor.h"
#include "platform/async/Background.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace voxlet {

bool TerminalContextProvider::isEnabled(const ContextTarget& target) const {
    return target.terminalContextEnabled && target.processIdentifier.has_value();
}

QCoro::Task<std::optional<ContextFragment>>
TerminalContextProvider::gather(ContextTarget target) const {
    if (!target.windowText)
        co_return std::nullopt;
    // Copies of the provider's fields: nothing of it is touched after a suspension.
    const QString projectsDirectory = m_projectsDirectory;
    auto now = m_now;
    const WindowTextSnapshot snapshot = co_await target.windowText->task.get();
    if (!snapshot.focusLooksLikeATerminal || snapshot.focusedIsSecure || snapshot.hints.isEmpty())
        co_return std::nullopt;
    auto body = [projectsDirectory, now = std::move(now), hints = snapshot.hints] {
        return makeFragment(projectsDirectory, now, hints.strong, hints.weak);
    };
    std::optional<ContextFragment> fragment = co_await platform::runInBackground(std::move(body));
    co_return fragment;
}

QString TerminalContextProvider::defaultProjectsDirectory() {
    return QDir::homePath() + QStringLiteral("/.claude/projects");
}

std::optional<ContextFragment>
TerminalContextProvider::makeFragment(const QString& projectsDirectory,
                                      const std::function<QDateTime()>& now,
                                      const QStringList& strong, const QStringList& weak) {
    const ClaudeCodeSessionFinder finder(projectsDirectory, now, 900, 7200);
    const auto choice = finder.choose(strong, weak);
    if (choice.kind != ClaudeCodeSessionFinder::Choice::Kind::session)
        return std::nullopt;
    const auto tail =
        ClaudeCodeSessionFinder::readTail(choice.path, ClaudeCodeSessionFinder::tailWindow);
    if (!tail)
        return std::nullopt;
    std::optional<QString> reply;
    if (tail->reply && !tail->reply->isEmpty())
        reply = ContextRedactor::redact(*tail->reply);
    QString projectName;
    if (tail->cwd) {
        QString cwd = *tail->cwd;
        while (cwd.size() > 1 && cwd.endsWith(u'/'))
            cwd.chop(1);
        projectName = QFileInfo(cwd).fileName();
    }
    ContextFragment fragment;
    if (reply) {
        const QString cleaned = sanitizeMultilineContextText(*reply).value_or(QString());
        const QString trimmed = tailFromLineStart(cleaned, replyLimit).trimmed();
        if (!trimmed.isEmpty())
            fragment.replyTo = trimmed;
    }
    QStringList terms;
    if (!projectName.isEmpty())
        terms.append(projectName);
    if (reply)
        terms.append(extractCodeTerms(*reply, termLimit));
    fragment.terms = finalizeTerms(terms, termLimit);
    if (!fragment.replyTo && fragment.terms.isEmpty())
        return std::nullopt;
    return fragment;
}

namespace {
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
} // namespace

QString tailFromLineStart(const QString& text, qsizetype limit) {
    const QString cut = truncateToUTF16Length(text, limit, true);
    if (cut.size() == text.size())
        return text;
    const qsizetype start = text.size() - cut.size();
    if (text[start - 1].isSpace() || cut.front().isSpace())
        return cut;
    // Walk the kept characters (graphemes), looking for a break near the start.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cut);
    qsizetype total = 0;
    qsizetype position = 0;
    std::optional<qsizetype> firstSpaceEnd;
    std::optional<qsizetype> newStart;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString character = cut.mid(position, end - position);
        total += character.size();
        if (total > 160)
            break;
        const char32_t first = character.toUcs4().value(0);
        if (isLineBreak(first)) {
            if (total <= 80)
                newStart = end;
            break;
        }
        if (QChar::isSpace(first) && !firstSpaceEnd)
            firstSpaceEnd = end;
        position = end;
    }
    if (!newStart)
        newStart = firstSpaceEnd;
    if (!newStart)
        return cut;
    const QString result = cut.mid(*newStart);
    if (result.trimmed().isEmpty())
        return cut;
    return result;
}

} // namespace voxlet
