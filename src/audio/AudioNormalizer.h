#pragma once

#include <QString>

namespace voxlet {

// Raises a finished WAV file's level so that its loudest sample reaches a target peak.
struct AudioNormalizer {
    // `targetPeak` is a fraction of full scale; the gain is at most 10. True when the file was
    // rewritten. Only the recorder's own format is touched (RIFF/WAVE, 16-bit PCM, a 44-byte
    // header whose sizes agree with the file); anything else is left as it is. The file is
    // streamed in bounded blocks, and the new one replaces it only once fully written, so a
    // failure leaves the original intact.
    static bool normalize(const QString& path, float targetPeak);
};

} // namespace voxlet
