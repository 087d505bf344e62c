#pragma once

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFormat.h"

#include <QAudioDevice>
#include <QAudioFormat>

#include <optional>

namespace voxlet::platform::qtaudio {

// A stable numeric id per Qt device id, handed out on first sight and kept for the process.
AudioDeviceId deviceIdFor(const QByteArray& qtId);
// The listed input whose numeric id is `id`, if any.
std::optional<QAudioDevice> inputDeviceFor(AudioDeviceId id);

AudioFormat fromQtFormat(const QAudioFormat& format);
QAudioFormat toQtFormat(const AudioFormat& format);

} // namespace voxlet::platform::qtaudio
