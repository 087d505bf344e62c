#include "audio/AudioNormalizer.h"

#include "app/Log.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voxlet {

namespace {
constexpr qsizetype headerSize = 44;
}

bool AudioNormalizer::normalize(const QString& path, float targetPeak) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logError(QStringLiteral("AudioNormalizer: failed to read file"), Logger::general());
        return false;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        logError(QStringLiteral("AudioNormalizer: failed to read file"), Logger::general());
        return false;
    }
    file.close();
    if (bytes.size() <= headerSize) {
        logError(QStringLiteral("AudioNormalizer: file too small for valid WAV"),
                 Logger::general());
        return false;
    }

    const qsizetype sampleCount = (bytes.size() - headerSize) / 2;
    char* samples = bytes.data() + headerSize;
    int loudest = 0;
    for (qsizetype i = 0; i < sampleCount; ++i) {
        const int s = qFromLittleEndian<qint16>(samples + 2 * i);
        if (std::abs(s) > std::abs(loudest))
            loudest = s;
    }
    if (loudest == 0) {
        logDebug(QStringLiteral("AudioNormalizer: audio is silent, skipping"), Logger::general());
        return false;
    }
    const float peak = float(std::abs(loudest)) / 32768.0f;
    if (targetPeak <= peak) {
        logDebug(QStringLiteral("AudioNormalizer: already loud enough (peak=%1)")
                     .arg(QString::number(peak, 'f', 3)),
                 Logger::general());
        return false;
    }
    const float gain = std::min(targetPeak / peak, 10.0f);
    logDebug(QStringLiteral("AudioNormalizer: peak=%1, gain=%2x")
                 .arg(QString::number(peak, 'f', 3), QString::number(gain, 'f', 1)),
             Logger::general());

    for (qsizetype i = 0; i < sampleCount; ++i) {
        const float scaled = std::trunc(gain * float(qFromLittleEndian<qint16>(samples + 2 * i)));
        qToLittleEndian<qint16>(qint16(std::clamp(scaled, -32768.0f, 32767.0f)), samples + 2 * i);
    }

    QSaveFile out(path);
    QString error;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        error = out.errorString();
    else if (out.write(bytes) != bytes.size() || !out.commit())
        error = out.errorString();
    if (!error.isEmpty()) {
        out.cancelWriting();
        logError(QStringLiteral("AudioNormalizer: failed to write: ") + error, Logger::general());
        return false;
    }
    logDebug(QStringLiteral("AudioNormalizer: normalized successfully (%1x gain)")
                 .arg(QString::number(gain, 'f', 1)),
             Logger::general());
    return true;
}

} // namespace voxlet
