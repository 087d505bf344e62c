/*
 * Creates a WAV file with a header for no samples, appends sample bytes behind it and finally
 * overwrites the header with the real sizes. The calls go open, append as often as needed, then
 * finalize; append and finalize do nothing while no file is open. m_dataSize links the steps:
 * append counts whole blocks into it and header turns it into the size fields. Open failures
 * throw, while later write failures are only logged.
 */
#include "audio/WavFileWriter.h"

#include "app/Log.h"
#include "audio/RealtimeChunkSplitter.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voxlet {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void putU32(QByteArray& b, int at, quint32 v) {
    qToLittleEndian<quint32>(v, b.data() + at);
}
void putU16(QByteArray& b, int at, quint16 v) {
    qToLittleEndian<quint16>(v, b.data() + at);
}

// Writes all of `data` at `offset` (or at the current position when offset < 0); returns the
// bytes written and sets `error` when it stopped early.
qint64 writeAll(int fd, const char* data, qint64 size, qint64 offset, int& error) {
    // A single write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped.
    qint64 done = 0;
    error = 0;
    while (done < size) {
        const ssize_t n =
            offset < 0 ? ::write(fd, data + done, size_t(size - done))
                       : ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // A zero return sets no errno and would repeat forever, so it is reported as EIO.
        if (n == 0) {
            error = EIO;
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

WavFileWriter::WavFileWriter(QString path, int sampleRate, int channels, int bitsPerSample)
    : m_path(std::move(path)), m_sampleRate(sampleRate), m_channels(channels),
      m_bitsPerSample(bitsPerSample) {}

// Only releases the descriptor. Without finalize first, the header on disk still says there are no
// samples.
WavFileWriter::~WavFileWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray WavFileWriter::header() const {
    QByteArray h(44, '\0');
    // 16-bit mono gives 2 bytes per block, and at 16000 Hz a byte rate of 32000.
    const int blockAlign = m_channels * m_bitsPerSample / 8;
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. At maximumDataSize the
    // sum is 4294967295, the largest value the field can hold.
    putU32(h, 4, m_dataSize + 36);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    putU32(h, 16, 16);
    putU16(h, 20, 1);
    putU16(h, 22, quint16(m_channels));
    putU32(h, 24, quint32(m_sampleRate));
    putU32(h, 28, quint32(m_sampleRate * blockAlign));
    putU16(h, 32, quint16(blockAlign));
    putU16(h, 34, quint16(m_bitsPerSample));
    std::memcpy(h.data() + 36, "data", 4);
    putU32(h, 40, m_dataSize);
    return h;
}

void WavFileWriter::open() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    const QByteArray path = QFile::encodeName(m_path);
    // O_EXCL makes the call fail when the path already exists, so an earlier recording is not
    // overwritten.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw WavFileError(QStringLiteral("could not create %1: %2").arg(m_path, errnoText(errno)));
    m_fd = fd;
    // Reset before header() is called, since it reads m_dataSize.
    m_dataSize = 0;
    m_appendFailed = false;
    const QByteArray h = header();
    int error = 0;
    if (writeAll(m_fd, h.constData(), h.size(), -1, error) != h.size()) {
        ::close(m_fd);
        m_fd = -1;
        throw WavFileError(
            QStringLiteral("could not write the header of %1: %2").arg(m_path, errnoText(error)));
    }
}

void WavFileWriter::append(std::span<const qint16> samples) {
    if (m_fd < 0 || m_appendFailed || samples.empty())
        return;
    const QByteArray bytes = RealtimeChunkSplitter::toBytes(samples);
    const qint64 blockAlign = qint64(m_channels) * m_bitsPerSample / 8;
    // The room is cut to whole blocks: an empty file with 2-byte blocks has room for 4294967258
    // bytes, not 4294967259.
    qint64 room = qint64(maximumDataSize) - m_dataSize;
    room -= room % blockAlign;
    const qint64 wanted = std::min<qint64>(bytes.size(), room);
    int error = 0;
    // If 5 bytes of 2-byte blocks get written, 4 are counted.
    const qint64 written = writeAll(m_fd, bytes.constData(), wanted, -1, error);
    // Whole samples only: a torn sample at the end is not counted.
    m_dataSize += quint32(written - written % blockAlign);
    // True for a failed write and for a buffer cut to the room left; in the second case error is
    // still 0.
    if (written < bytes.size()) {
        m_appendFailed = true;
        const QString reason = error ? errnoText(error) : QStringLiteral("size limit reached");
        logError(QStringLiteral("WavFileWriter: write failed, later samples are dropped: ") +
                     reason,
                 Logger::general());
    }
}

void WavFileWriter::finalize() {
    if (m_fd < 0)
        return;
    const QByteArray h = header();
    int error = 0;
    // Writing at offset 0 leaves the appended samples alone. The file is closed even if this
    // fails.
    if (writeAll(m_fd, h.constData(), h.size(), 0, error) != h.size())
        logError(QStringLiteral("WavFileWriter: failed to write the final header: ") +
                     errnoText(error),
                 Logger::general());
    ::close(m_fd);
    m_fd = -1;
}

bool WavFileWriter::hasNoAudioSamples(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw WavFileError(
            QStringLiteral("could not read the attributes of %1: %2").arg(path, errnoText(errno)));
    // The header takes 44 bytes, so the first byte after it makes 45. Only the size is checked,
    // not the content.
    return st.st_size < 45;
}

} // namespace voxlet
