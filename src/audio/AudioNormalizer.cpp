/*
 * Raises the volume of a recorded 16-bit PCM WAV file in place so that its loudest sample reaches
 * a target peak, within a gain limit. normalize() first checks the header against the one layout
 * it accepts, then reads the samples once to find the peak and a second time to scale them into a
 * QSaveFile. Both passes work block by block, so memory use doesn't grow with the recording. Until
 * the commit the old file stays as it was, whichever step fails.
 */
#include "audio/AudioNormalizer.h"

#include "app/Log.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace voxlet {

namespace {

// 12 bytes of RIFF/WAVE, 24 of the "fmt " chunk and 8 that open the "data" chunk.
constexpr qint64 headerSize = 44;
// Samples are read and written in blocks of this many bytes, whatever the file's length.
constexpr qint64 blockBytes = 64 * 1024;

quint32 u32(const char* at) {
    return qFromLittleEndian<quint32>(at);
}
quint16 u16(const char* at) {
    return qFromLittleEndian<quint16>(at);
}

// The length of the sample data when `header` is the recorder's own: RIFF/WAVE, one 16-byte
// "fmt " chunk of 16-bit PCM, then the "data" chunk, with sizes that agree with each other and
// with the file (only a torn last frame may follow the data).
std::optional<qint64> recorderDataSize(const QByteArray& header, qint64 fileSize) {
    const char* h = header.constData();
    if (header.size() != headerSize || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0 ||
        std::memcmp(h + 36, "data", 4) != 0)
        return std::nullopt;
    const quint32 formatSize = u32(h + 16);
    const quint16 format = u16(h + 20);
    const quint16 channels = u16(h + 22);
    const quint32 sampleRate = u32(h + 24);
    const quint32 byteRate = u32(h + 28);
    const quint16 blockAlign = u16(h + 32);
    const quint16 bits = u16(h + 34);
    // Widened to 64 bits so that adding 36 below cannot wrap.
    const qint64 dataSize = u32(h + 40);
    if (formatSize != 16 || format != 1 || bits != 16 || channels == 0 || sampleRate == 0 ||
        blockAlign != channels * 2 || byteRate != quint64(sampleRate) * blockAlign)
        return std::nullopt;
    // The RIFF size leaves out the first 8 bytes of the file, so it is the data size plus 36:
    // 32000 data bytes need 32036.
    if (u32(h + 4) != dataSize + 36 || dataSize % blockAlign != 0)
        return std::nullopt;
    // Negative when the file is shorter than the header claims. 16-bit stereo has 4-byte frames,
    // so 1 to 3 extra bytes pass and 4 don't.
    const qint64 trailing = fileSize - headerSize - dataSize;
    if (trailing < 0 || trailing >= blockAlign)
        return std::nullopt;
    return dataSize;
}

// Reads exactly `size` bytes into `block`; false on a read error or an early end.
bool readBlock(QFile& file, QByteArray& block, qint64 size) {
    block.resize(size);
    return file.read(block.data(), size) == size;
}

} // namespace

// Returns true only when the file was replaced; silence, a peak already at the target and errors
// all return false and leave the file unchanged.
bool AudioNormalizer::normalize(const QString& path, float targetPeak) {
    const auto readFailed = [] {
        logError(QStringLiteral("AudioNormalizer: failed to read file"), Logger::general());
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return readFailed();
    const qint64 fileSize = file.size();
    if (fileSize <= headerSize) {
        logError(QStringLiteral("AudioNormalizer: file too small for valid WAV"),
                 Logger::general());
        return false;
    }
    QByteArray header;
    if (!readBlock(file, header, headerSize))
        return readFailed();
    const std::optional<qint64> dataSize = recorderDataSize(header, fileSize);
    if (!dataSize) {
        logError(QStringLiteral("AudioNormalizer: not a 16-bit PCM WAV file of the recorder, "
                                "left as it is"),
                 Logger::general());
        return false;
    }

    // First pass: the loudest sample.
    QByteArray block;
    int loudest = 0;
    for (qint64 done = 0; done < *dataSize;) {
        const qint64 size = std::min(blockBytes, *dataSize - done);
        if (!readBlock(file, block, size))
            return readFailed();
        const char* samples = block.constData();
        // Blocks hold whole samples, because blockBytes and the data size are both even.
        for (qint64 i = 0; i < size; i += 2) {
            // An int, because the absolute value of -32768 does not fit in 16 bits.
            const int s = qFromLittleEndian<qint16>(samples + i);
            if (std::abs(s) > std::abs(loudest))
                loudest = s;
        }
        done += size;
    }
    // Silence must stop here, since the gain below divides by the peak.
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
    // Above 1 here, as the target exceeds the peak. A loudest sample of 8192 is a peak of 0.25, so
    // a target of 0.5 gives 2; a peak of 0.01 would need 50 and gets 10.
    const float gain = std::min(targetPeak / peak, 10.0f);
    logDebug(QStringLiteral("AudioNormalizer: peak=%1, gain=%2x")
                 .arg(QString::number(peak, 'f', 3), QString::number(gain, 'f', 1)),
             Logger::general());

    // Second pass: the header as it was, the scaled samples, and any torn last frame as it was,
    // into a new file that replaces the old one only once complete.
    QSaveFile out(path);
    QString error;
    bool readError = false;
    const auto write = [&](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            error = out.errorString();
        return error.isEmpty();
    };
    // Unbuffered passes each block on at once, so a full disk shows in write() and not first at a
    // later flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = out.errorString();
    } else if (file.seek(headerSize) && write(header)) {
        for (qint64 done = 0; done < *dataSize && error.isEmpty();) {
            const qint64 size = std::min(blockBytes, *dataSize - done);
            if (!readBlock(file, block, size)) {
                readError = true;
                break;
            }
            char* samples = block.data();
            for (qint64 i = 0; i < size; i += 2) {
                // Truncation goes towards zero: a gain of 1.5 turns 101 into 151 and -101 into
                // -151. The clamp comes before the cast, because converting an out-of-range float
                // to qint16 is undefined.
                const float scaled =
                    std::trunc(gain * float(qFromLittleEndian<qint16>(samples + i)));
                qToLittleEndian<qint16>(qint16(std::clamp(scaled, -32768.0f, 32767.0f)),
                                        samples + i);
            }
            write(block);
            done += size;
        }
        const qint64 trailing = fileSize - headerSize - *dataSize;
        if (error.isEmpty() && !readError && trailing > 0) {
            if (readBlock(file, block, trailing))
                write(block);
            else
                readError = true;
        }
        if (error.isEmpty() && !readError && !out.commit())
            error = out.errorString();
    } else if (error.isEmpty()) {
        // Reached only by a failed seek, since a failed header write has already filled error.
        readError = true;
    }
    if (readError) {
        out.cancelWriting();
        return readFailed();
    }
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
