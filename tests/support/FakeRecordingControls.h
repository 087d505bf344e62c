#pragma once

#include "hotkeys/RecordingControls.h"

#include <QStringList>

namespace voxlet::test {

// A recording controller that records the hot keys' calls: "canStart", "start(false)",
// "start(true)", "stop", "cancel".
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
};

} // namespace voxlet::test
