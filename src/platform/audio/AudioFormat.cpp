/*
 * Gives the byte width of a sample type and a readable text for a whole format; the frame size in
 * the header is built on that width.
 */
#include "platform/audio/AudioFormat.h"

namespace voxlet::platform {

int AudioFormat::bytesPerSample() const {
    switch (sampleType) {
    case AudioSampleType::UInt8:
        return 1;
    case AudioSampleType::Int16:
        return 2;
    case AudioSampleType::Int32:
    case AudioSampleType::Float32:
        return 4;
    }
    // Reached only for a value outside the enum; with a width of 0, frameCount() returns 0 and
    // does not divide.
    return 0;
}

QString AudioFormat::description() const {
    QString type;
    switch (sampleType) {
    case AudioSampleType::UInt8:
        type = QStringLiteral("UInt8");
        break;
    case AudioSampleType::Int16:
        type = QStringLiteral("Int16");
        break;
    case AudioSampleType::Int32:
        type = QStringLiteral("Int32");
        break;
    case AudioSampleType::Float32:
        type = QStringLiteral("Float32");
        break;
    }
    return QStringLiteral("<AudioFormat %1 Hz, %2 ch, %3>")
        .arg(QString::number(sampleRate, 'g', 10))
        .arg(channelCount)
        .arg(type);
}

} // namespace voxlet::platform
