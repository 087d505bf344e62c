#pragma once

#include <QString>

namespace voxlet {

// Raises a finished WAV file's level so that its loudest sample reaches a target peak.
struct AudioNormalizer {
    // `targetPeak` is a fraction of full scale; the gain is at most 10. True when the file was
    // rewritten. The new file replaces the old one only once fully written, so a failure
    // leaves the original intact.
    static bool normalize(const QString& path, float targetPeak);
};

} // namespace voxlet
