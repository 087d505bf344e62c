#pragma once

#include <QString>

namespace voxlet {

// The published state of the dictation pipeline. Two states are equal when they are the same
// case; two error states only when their messages are equal too.
class RecordingState {
public:
    enum class Kind { idle, recording, processing, error };

    RecordingState() = default;

    static RecordingState idle() { return RecordingState(Kind::idle, {}); }
    static RecordingState recording() { return RecordingState(Kind::recording, {}); }
    static RecordingState processing() { return RecordingState(Kind::processing, {}); }
    static RecordingState error(QString message) {
        return RecordingState(Kind::error, std::move(message));
    }

    Kind kind() const { return m_kind; }
    bool isIdle() const { return m_kind == Kind::idle; }
    bool isRecording() const { return m_kind == Kind::recording; }
    bool isProcessing() const { return m_kind == Kind::processing; }
    bool isError() const { return m_kind == Kind::error; }
    // Empty unless an error.
    const QString& message() const { return m_message; }

    // "idle", "recording", "processing" or "error(<message>)".
    QString description() const;

    bool operator==(const RecordingState& other) const = default;

private:
    RecordingState(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind = Kind::idle;
    QString m_message;
};

} // namespace voxlet
