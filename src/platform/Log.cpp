/*
 * Carries a message from a logger to the process-wide sink. OsLogger::log() filters by level
 * through a Qt logging category, then write() packs the unformatted parts into a LogEntry and
 * hands it to the current sink on the calling thread. Placeholders are filled in only when text()
 * is called, so the reveal setting at that moment decides what a private argument shows.
 */
#include "platform/Log.h"

#include <QLoggingCategory>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace voxlet::platform {

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Error:
        return QStringLiteral("error");
    }
    return {};
}

QString LogEntry::text() const {
    const bool reveal = Log::privateRevealed();
    QString out;
    // Only a capacity estimate; longer values still fit.
    out.reserve(format.size() + 16 * arguments.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'{' && i + 1 < format.size() && format[i + 1] == u'}') {
            // A placeholder without an argument disappears, and surplus arguments are ignored: "a
            // {} b {}" with only a public 5 gives "a 5 b ". Inserted values are not scanned for
            // "{}" again.
            if (next < arguments.size()) {
                const LogArgument& a = arguments[next];
                out += (a.isPublic || reveal) ? a.value : QStringLiteral("<private>");
            }
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void StderrLogSink::write(const LogEntry& entry) {
    // Never destroyed: threads and static destructors may still log while the process ends.
    static std::mutex& mutex = *new std::mutex;
    // Formatted before the lock is taken, so threads wait for each other only during the output.
    const QByteArray line =
        (entry.time.toString(Qt::ISODateWithMs) + u' ' + logLevelName(entry.level) + u' ' +
         entry.subsystem + u'[' + entry.category + QStringLiteral("] ") + entry.text() + u'\n')
            .toUtf8();
    std::lock_guard lock(mutex);
    // One write under the lock keeps lines from different threads from mixing.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

namespace {
struct LogState {
    std::mutex mutex;
    std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
    // Atomic, so text() can read it without the mutex.
    std::atomic<bool> revealed{false};
};
// Never destroyed, like the sink's mutex: the category loggers are statics built before the
// first line is written, so they outlive a static state and may log from static destructors.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}
} // namespace

namespace Log {
void setSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(state().mutex);
    state().sink = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
}
std::shared_ptr<LogSink> sink() {
    std::lock_guard lock(state().mutex);
    // The returned copy keeps the sink alive for a write in progress even if setSink() replaces it
    // meanwhile.
    return state().sink;
}
void setPrivateRevealed(bool revealed) {
    state().revealed = revealed;
}
bool privateRevealed() {
    return state().revealed;
}
} // namespace Log

// QLoggingCategory keeps the name pointer without copying the text, so m_categoryName must be
// declared before m_filter: it is then built first and destroyed last. The name is joined from the
// members because the parameters have already been moved from. QtInfoMsg leaves debug off by
// default.
OsLogger::OsLogger(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category)),
      m_categoryName((m_subsystem + u'.' + m_category).toUtf8()),
      m_filter(std::make_unique<QLoggingCategory>(m_categoryName.constData(), QtInfoMsg)) {}

// Defined here because deleting the QLoggingCategory needs its complete type.
OsLogger::~OsLogger() = default;

bool OsLogger::isEnabled(LogLevel level) const {
    switch (level) {
    case LogLevel::Debug:
        return m_filter->isDebugEnabled();
    case LogLevel::Info:
        return m_filter->isInfoEnabled();
    case LogLevel::Error:
        return m_filter->isCriticalEnabled();
    }
    return false;
}

// Does not test the level itself; log() has done so, and a direct call bypasses the filter.
void OsLogger::write(LogLevel level, const char* format, QList<LogArgument> arguments) const {
    LogEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.level = level;
    entry.subsystem = m_subsystem;
    entry.category = m_category;
    entry.format = QString::fromUtf8(format);
    entry.arguments = std::move(arguments);
    Log::sink()->write(entry);
}

} // namespace voxlet::platform
