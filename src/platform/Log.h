#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <type_traits>

class QLoggingCategory;

namespace voxlet::platform {

// The process-wide log: one facility with a subsystem and a category per logger, three levels,
// and arguments that are private unless marked public. A private argument prints as
// "<private>" unless the process reveals private values (tests do).

enum class LogLevel { Debug, Info, Error };

QString logLevelName(LogLevel level);

struct LogArgument {
    QString value;
    bool isPublic = false;

    bool operator==(const LogArgument&) const = default;
};

namespace detail {
inline QString logText(const QString& v) {
    return v;
}
inline QString logText(const char* v) {
    return QString::fromUtf8(v);
}
inline QString logText(const QByteArray& v) {
    return QString::fromUtf8(v);
}
inline QString logText(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
template <typename T>
requires std::is_arithmetic_v<T> QString logText(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return QString::number(v, 'g', 10);
    else
        return QString::number(v);
}
inline LogArgument toLogArgument(const LogArgument& a) {
    return a;
}
template <typename T> LogArgument toLogArgument(const T& v) {
    return {logText(v), false};
}
} // namespace detail

// Marks an argument as safe to show in the clear.
template <typename T> LogArgument logPublic(const T& value) {
    return {detail::logText(value), true};
}

struct LogEntry {
    QDateTime time;
    LogLevel level = LogLevel::Info;
    QString subsystem;
    QString category;
    QString format;
    QList<LogArgument> arguments;

    // The line as written: "{}" placeholders replaced by the arguments, each private one
    // as "<private>" unless private values are revealed.
    QString text() const;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called from any thread; implementations serialise themselves.
    virtual void write(const LogEntry& entry) = 0;
};

// Writes "time level subsystem[category] text" lines to standard error.
class StderrLogSink final : public LogSink {
public:
    void write(const LogEntry& entry) override;
};

namespace Log {
// Replaces the process-wide sink; nullptr restores the standard-error sink.
void setSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> sink();
void setPrivateRevealed(bool revealed);
bool privateRevealed();
} // namespace Log

// A logger of one subsystem and category. Debug is off unless enabled through the logging
// rules (QT_LOGGING_RULES="<subsystem>.<category>.debug=true"); info and error are on.
// Formats use "{}" for each argument in turn.
class OsLogger {
public:
    OsLogger(QString subsystem, QString category);
    ~OsLogger();
    OsLogger(const OsLogger&) = delete;
    OsLogger& operator=(const OsLogger&) = delete;

    const QString& subsystem() const { return m_subsystem; }
    const QString& category() const { return m_category; }
    bool isEnabled(LogLevel level) const;

    template <typename... A> void debug(const char* format, const A&... args) const {
        log(LogLevel::Debug, format, args...);
    }
    template <typename... A> void info(const char* format, const A&... args) const {
        log(LogLevel::Info, format, args...);
    }
    template <typename... A> void error(const char* format, const A&... args) const {
        log(LogLevel::Error, format, args...);
    }
    template <typename... A> void log(LogLevel level, const char* format, const A&... args) const {
        if (!isEnabled(level))
            return;
        write(level, format, {detail::toLogArgument(args)...});
    }

    void write(LogLevel level, const char* format, QList<LogArgument> arguments) const;

private:
    QString m_subsystem;
    QString m_category;
    QByteArray m_categoryName;
    std::unique_ptr<QLoggingCategory> m_filter;
};

} // namespace voxlet::platform
