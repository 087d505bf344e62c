#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace voxlet {

class Dictation;

namespace dictation {

// The local road: the recording is normalised, transcribed by the on-device speech runtime and
// refined by the on-device language model where both are there; nothing leaves the machine.
QCoro::Task<> runLocalRoad(std::shared_ptr<Dictation> dictation);

} // namespace dictation
} // namespace voxlet
