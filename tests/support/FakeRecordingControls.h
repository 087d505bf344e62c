#pragma once

#include "hotkeys/RecordingControls.h"

#include <QList>
#include <QStringList>

#include <chrono>

namespace voxlet::test {

// A recording controller that records the hot keys' calls: "canStart", "start(false)",
// "start(true)", "stop", "cancel". A held start is "start(false)" too, its tap window kept in
// `tapWindows`.
class FakeRecordingControls final : public RecordingControls {
public:
    bool isRecording() const override { return recording; }
    bool canStartRecording() const override {
        calls.append(QStringLiteral("canStart"));
        return canStart;
    }
    bool startRecording(bool silenceStopAllowed) override {
        calls.append(silenceStopAllowed ? QStringLiteral("start(true)")
                                        : QStringLiteral("start(false)"));
        if (!startSucceeds || recording)
            return false;
        recording = true;
        return true;
    }
    bool startHeldRecording(std::chrono::milliseconds tapWindow) override {
        tapWindows.append(tapWindow);
        return startRecording(false);
    }
    void stopRecording() override {
        calls.append(QStringLiteral("stop"));
        recording = false;
    }
    void cancelRecording() override {
        calls.append(QStringLiteral("cancel"));
        recording = false;
    }

    bool recording = false;
    bool canStart = true;
    bool startSucceeds = true;
    mutable QStringList calls;
    QList<std::chrono::milliseconds> tapWindows;
};

} // namespace voxlet::test
