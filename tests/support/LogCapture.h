#pragma once

#include "platform/Log.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

namespace voxlet::test {

// Installs a capture sink for its lifetime and records every entry written, from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<platform::LogEntry> entries() const;
    // The texts written, optionally only of one category.
    QStringList texts(const QString& category = {}) const;
    bool contains(const QString& text, const QString& category = {}) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<platform::LogSink> m_previous;
};

} // namespace voxlet::test
