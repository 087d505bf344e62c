#pragma once

#include "context/ContextGathering.h"

#include <QDateTime>

#include <functional>

namespace voxlet {

// In a terminal that runs Claude Code: the end of its last reply and the project's names,
// from the session the window's hints point at.
class TerminalContextProvider final : public ContextProvider {
public:
    static constexpr qsizetype replyLimit = 1500;
    static constexpr qsizetype termLimit = 60;

    explicit TerminalContextProvider(
        QString projectsDirectory, std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc,
        QString name = QStringLiteral("terminal"))
        : m_projectsDirectory(std::move(projectsDirectory)), m_now(std::move(now)),
          m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    bool isEnabled(const ContextTarget& target) const override;
    QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget target) const override;

    // Reads the session logs; blocking.
    static std::optional<ContextFragment> makeFragment(const QString& projectsDirectory,
                                                       const std::function<QDateTime()>& now,
                                                       const QStringList& strong,
                                                       const QStringList& weak);

    // "~/.claude/projects".
    static QString defaultProjectsDirectory();

private:
    QString m_projectsDirectory;
    std::function<QDateTime()> m_now;
    QString m_name;
};

// The end of `text` within `limit` UTF-16 units, moved on to a line or word start when one is
// near the cut.
QString tailFromLineStart(const QString& text, qsizetype limit);

} // namespace voxlet
