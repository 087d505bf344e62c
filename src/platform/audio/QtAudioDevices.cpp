/*
 * Maps between Qt's audio types and the platform's own. Byte-string device ids get small numbers
 * from a process-wide table, and a number is turned back into a device by searching the inputs
 * listed at that moment. Formats are translated field by field in both directions.
 */
#include "platform/audio/QtAudioDevices.h"

#include <QHash>
#include <QMediaDevices>

#include <mutex>

namespace voxlet::platform::qtaudio {

namespace {
// Guards the table below, since ids may be asked for on different threads.
std::mutex registryMutex;
QHash<QByteArray, AudioDeviceId>& registry() {
    static QHash<QByteArray, AudioDeviceId> ids;
    return ids;
}
} // namespace

AudioDeviceId deviceIdFor(const QByteArray& qtId) {
    std::lock_guard lock(registryMutex);
    auto& ids = registry();
    auto it = ids.find(qtId);
    // The size is taken before the insertion, so the first device gets 1 and the next 2. Entries
    // are not removed, so a number is not reused and 0 is not handed out.
    if (it == ids.end())
        it = ids.insert(qtId, AudioDeviceId(ids.size() + 1));
    return it.value();
}

std::optional<QAudioDevice> inputDeviceFor(AudioDeviceId id) {
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        // Looking up also registers inputs not seen before. The id of an unplugged device matches
        // nothing until the device is listed again.
        if (deviceIdFor(device.id()) == id)
            return device;
    }
    return std::nullopt;
}

AudioFormat fromQtFormat(const QAudioFormat& format) {
    AudioFormat result;
    // An invalid format gives the default AudioFormat, whose sample rate of 0 stands for no input.
    if (!format.isValid())
        return result;
    result.sampleRate = format.sampleRate();
    result.channelCount = format.channelCount();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        result.sampleType = AudioSampleType::UInt8;
        break;
    case QAudioFormat::Int32:
        result.sampleType = AudioSampleType::Int32;
        break;
    case QAudioFormat::Float:
        result.sampleType = AudioSampleType::Float32;
        break;
    default:
        result.sampleType = AudioSampleType::Int16;
        break;
    }
    return result;
}

QAudioFormat toQtFormat(const AudioFormat& format) {
    QAudioFormat result;
    // A fractional rate is cut to whole hertz, as Qt's format takes an integer.
    result.setSampleRate(int(format.sampleRate));
    result.setChannelCount(format.channelCount);
    switch (format.sampleType) {
    case AudioSampleType::UInt8:
        result.setSampleFormat(QAudioFormat::UInt8);
        break;
    case AudioSampleType::Int16:
        result.setSampleFormat(QAudioFormat::Int16);
        break;
    case AudioSampleType::Int32:
        result.setSampleFormat(QAudioFormat::Int32);
        break;
    case AudioSampleType::Float32:
        result.setSampleFormat(QAudioFormat::Float);
        break;
    }
    return result;
}

} // namespace voxlet::platform::qtaudio
