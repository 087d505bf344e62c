#pragma once

#include <QByteArray>
#include <QString>

#include <span>
#include <stdexcept>

namespace voxlet {

class WavFileError : public std::runtime_error {
public:
    explicit WavFileError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// Writes one recording as a WAV file with the canonical 44-byte header: samples are appended
// as they come and the sizes are filled in by finalize. The file is created new, readable by
// its owner only, and never through a link.
class WavFileWriter {
public:
    static constexpr quint32 maximumDataSize = 4294967259u;

    explicit WavFileWriter(QString path, int sampleRate = 16000, int channels = 1,
                           int bitsPerSample = 16);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    const QString& path() const { return m_path; }
    quint32 dataSize() const { return m_dataSize; }

    // Creates the file and writes the header for no samples; throws WavFileError.
    void open();
    // Writes the samples at the end. After a failed write (a full disk, say) or at the size
    // limit, what follows is dropped, so the header never claims more than the file holds.
    void append(std::span<const qint16> samples);
    // Rewrites the header with the final sizes and closes the file.
    void finalize();

    QByteArray header() const;

    // True when the file holds the header and no sample (smaller than 45 bytes); throws
    // WavFileError when its size cannot be read.
    static bool hasNoAudioSamples(const QString& path);

private:
    QString m_path;
    int m_sampleRate;
    int m_channels;
    int m_bitsPerSample;
    int m_fd = -1;
    quint32 m_dataSize = 0;
    bool m_appendFailed = false;
};

} // namespace voxlet
