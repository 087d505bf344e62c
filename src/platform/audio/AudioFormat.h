#pragma once

#include <QByteArray>
#include <QString>

namespace voxlet::platform {

enum class AudioSampleType { UInt8, Int16, Int32, Float32 };

// A PCM format: rate, channels and sample type, interleaved.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    AudioSampleType sampleType = AudioSampleType::Int16;

    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }
    // "<AudioFormat 48000 Hz, 2 ch, Float32>"
    QString description() const;

    bool operator==(const AudioFormat&) const = default;

    // 16 kHz mono signed 16-bit, the format of every recording.
    static AudioFormat recordingFormat() { return {16000, 1, AudioSampleType::Int16}; }
};

// One buffer of interleaved frames in `format`.
struct AudioBuffer {
    AudioFormat format;
    QByteArray data;

    int frameCount() const {
        const int frame = format.bytesPerFrame();
        return frame > 0 ? int(data.size() / frame) : 0;
    }
};

} // namespace voxlet::platform
