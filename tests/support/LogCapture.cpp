/*
 * Swaps the global log sink for one that appends to a locked list, and puts the former sink back
 * on destruction. Nested captures must therefore end in reverse order.
 */
#include "support/LogCapture.h"

namespace voxlet::test {

class LogCapture::Sink final : public platform::LogSink {
public:
    void write(const platform::LogEntry& entry) override {
        std::lock_guard lock(mutex);
        entries.append(entry);
    }
    mutable std::mutex mutex;
    QList<platform::LogEntry> entries;
};

// The former sink is fetched here, before the body replaces it.
LogCapture::LogCapture() : m_sink(std::make_shared<Sink>()), m_previous(platform::Log::sink()) {
    platform::Log::setSink(m_sink);
}

LogCapture::~LogCapture() {
    platform::Log::setSink(m_previous);
}

QList<platform::LogEntry> LogCapture::entries() const {
    std::lock_guard lock(m_sink->mutex);
    return m_sink->entries;
}

QStringList LogCapture::texts(const QString& category) const {
    QStringList out;
    // entries() returns a copy, so the sink's mutex is free again while the texts are built.
    for (const auto& e : entries())
        if (category.isEmpty() || e.category == category)
            out.append(e.text());
    return out;
}

bool LogCapture::contains(const QString& text, const QString& category) const {
    // Matches a whole text, not a part of one.
    return texts(category).contains(text);
}

void LogCapture::clear() {
    std::lock_guard lock(m_sink->mutex);
    m_sink->entries.clear();
}

} // namespace voxlet::test
