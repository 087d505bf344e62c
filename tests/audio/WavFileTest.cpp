/*
 * Checks the recorder's WAV files byte by byte, first as WavFileWriter produces them and then as
 * AudioNormalizer rewrites them. A writer goes through open(), append() and finalize() in that
 * order, and the sizes in the header must match what reached the disk. The normalizer tests build
 * a file in memory, damage it if needed, store it, normalize it and read it back. Failed writes
 * are provoked with a process-wide file size limit, which must be gone before other files are
 * written.
 */
#include "audio/AudioNormalizer.h"
#include "audio/WavFileWriter.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace voxlet {
namespace {

// A file that can't be opened gives an empty array, so callers check the size before they read
// header fields.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The caller makes sure that four bytes exist at `at`; the raw pointer isn't checked.
quint32 u32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// Limits the size of files this process writes, for the lifetime of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error instead, and that is what the tests need.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Lowers the soft limit and leaves the hard one alone, because an unprivileged process
        // can't raise a hard limit again and the destructor could not restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler. In the other order, a write in between could end
        // the process.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

class WavFileTest : public ::testing::Test {
protected:
    QString path(const char* name = "a.wav") const { return dir.filePath(QString::fromUtf8(name)); }
    // Every test gets its own fixture and so its own directory, which disappears with it; file
    // names can't collide between tests.
    QTemporaryDir dir;
};

TEST_F(WavFileTest, HeaderAfterOpenAndAfter8000Samples) {
    WavFileWriter empty(path("empty.wav"));
    empty.open();
    empty.finalize();
    const QByteArray e = readAll(path("empty.wav"));
    ASSERT_EQ(e.size(), 44);
    // The RIFF size leaves out its own 8-byte start: 44 - 8 = 36 for a file without samples.
    EXPECT_EQ(u32(e, 4), 36u);
    EXPECT_EQ(u32(e, 40), 0u);
    EXPECT_TRUE(WavFileWriter::hasNoAudioSamples(path("empty.wav")));

    WavFileWriter writer(path());
    writer.open();
    writer.append(std::vector<qint16>(5000, 7));
    writer.append(std::vector<qint16>(3000, -7));
    writer.finalize();
    writer.append(std::vector<qint16>(10, 1)); // ignored after finalize
    const QByteArray b = readAll(path());
    // 8000 samples take 16000 bytes. With the 44-byte header that makes 16044, and the RIFF size
    // is 8 less, 16036.
    ASSERT_EQ(b.size(), 16044);
    EXPECT_EQ(b.left(4), "RIFF");
    EXPECT_EQ(u32(b, 4), 16036u);
    EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1);
    EXPECT_EQ(u16(b, 22), 1);
    EXPECT_EQ(u32(b, 24), 16000u);
    // Bytes per second: 16000 samples of 2 bytes in one channel.
    EXPECT_EQ(u32(b, 28), 32000u);
    EXPECT_EQ(u16(b, 32), 2);
    EXPECT_EQ(u16(b, 34), 16);
    EXPECT_EQ(b.mid(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 16000u);
    // Sample 4999 is the last of the first append and 5000 the first of the second, so the two
    // must join without a gap. The cast to qint16 brings back the sign.
    EXPECT_EQ(qint16(u16(b, 44 + 2 * 4999)), 7);
    EXPECT_EQ(qint16(u16(b, 44 + 2 * 5000)), -7);
    // Nobody but the owner may read a recording.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(WavFileTest, HasNoAudioSamplesBySize) {
    // 44 bytes are a bare header, and a single byte more already counts as audio. The missing file
    // below throws, because neither answer would be true for it.
    for (const int size : {0, 44, 45, 100}) {
        QFile file(path("sized.wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, '\0'));
        file.close();
        EXPECT_EQ(WavFileWriter::hasNoAudioSamples(path("sized.wav")), size < 45) << size;
    }
    EXPECT_THROW(WavFileWriter::hasNoAudioSamples(path("missing.wav")), WavFileError);
}

TEST_F(WavFileTest, OpenNeverFollowsOrReplacesAnExistingPath) {
    // The link points to a file that doesn't exist. A plain create would follow it and make the
    // target, so the test also checks that the target is still missing.
    QFile::link(path("elsewhere.wav"), path("planted.wav"));
    WavFileWriter planted(path("planted.wav"));
    EXPECT_THROW(planted.open(), WavFileError);
    EXPECT_FALSE(QFileInfo::exists(path("elsewhere.wav")));
}

TEST_F(WavFileTest, AFailedWriteIsCountedOnlyAsFarAsItGotAndLoggedOnce) {
    test::LogCapture log;
    WavFileWriter writer(path());
    writer.open();
    {
        const FileSizeLimit limit(44 + 1001); // room for 500 samples and half of one more
        // The first append runs into the limit in the middle of a sample; the second finds no room
        // at all but must not log again.
        writer.append(std::vector<qint16>(1000, 3));
        writer.append(std::vector<qint16>(1000, 3));
    }
    writer.finalize();
    const QByteArray b = readAll(path());
    // 500 whole samples are 1000 bytes. The odd byte may stay in the file but isn't counted, so
    // the file can be longer than the header says but not shorter.
    EXPECT_EQ(u32(b, 40), 1000u);
    EXPECT_LE(qint64(u32(b, 40)) + 44, b.size());
    int errors = 0;
    for (const QString& text : log.texts(QStringLiteral("General")))
        errors += text.startsWith(QStringLiteral("WavFileWriter: write failed"));
    EXPECT_EQ(errors, 1);
}

// A WAV file of the recorder's format (16 kHz mono 16-bit PCM, or `channels` channels).
QByteArray wavWith(const std::vector<qint16>& samples, quint16 channels = 1) {
    QByteArray bytes(44, '\0');
    // Counts single samples, not frames: the four interleaved values of a stereo file are two
    // frames and 8 bytes.
    const quint32 dataSize = quint32(samples.size() * 2);
    std::memcpy(bytes.data(), "RIFF", 4);
    qToLittleEndian<quint32>(dataSize + 36, bytes.data() + 4);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, bytes.data() + 16);
    qToLittleEndian<quint16>(1, bytes.data() + 20);
    qToLittleEndian<quint16>(channels, bytes.data() + 22);
    qToLittleEndian<quint32>(16000, bytes.data() + 24);
    qToLittleEndian<quint32>(16000 * 2 * channels, bytes.data() + 28);
    qToLittleEndian<quint16>(2 * channels, bytes.data() + 32);
    qToLittleEndian<quint16>(16, bytes.data() + 34);
    std::memcpy(bytes.data() + 36, "data", 4);
    qToLittleEndian<quint32>(dataSize, bytes.data() + 40);
    for (qint16 s : samples) {
        // Goes through a little-endian buffer so that the bytes come out the same on any host.
        char le[2];
        qToLittleEndian<qint16>(s, le);
        bytes.append(le, 2);
    }
    return bytes;
}

// `wav` with the 16-bit field at `at` (or the 32-bit one, when `wide`) set to `value`.
QByteArray patched(QByteArray wav, int at, quint32 value, bool wide = false) {
    // Works on its own copy, so calls can be nested to change several fields. Without `wide`, the
    // upper 16 bits of `value` are dropped.
    if (wide)
        qToLittleEndian<quint32>(value, wav.data() + at);
    else
        qToLittleEndian<quint16>(quint16(value), wav.data() + at);
    return wav;
}

std::vector<qint16> samplesOf(const QByteArray& wav) {
    std::vector<qint16> out;
    // A single leftover byte at the end is no sample and is passed over.
    for (qsizetype at = 44; at + 1 < wav.size(); at += 2)
        out.push_back(qFromLittleEndian<qint16>(wav.constData() + at));
    return out;
}

class NormalizerTest : public WavFileTest {
protected:
    void SetUp() override {
        // The tests look for log lines in the General category, which has to let debug messages
        // through for that.
        QLoggingCategory::setFilterRules(QStringLiteral("*.General.debug=true"));
    }
    // Filter rules apply to the whole process and would otherwise reach into later tests.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
    // Returns what the normalizer returns: true if it rewrote the file. The file is closed first,
    // so that buffered bytes are on disk when the normalizer reads it.
    bool normalize(const QByteArray& contents) {
        QFile file(path());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(contents);
        file.close();
        return AudioNormalizer::normalize(path(), 0.9f);
    }
};

TEST_F(NormalizerTest, Cases) {
    const char* notOurs =
        "AudioNormalizer: not a 16-bit PCM WAV file of the recorder, left as it is";
    struct Case {
        const char* name;
        QByteArray input;
        bool rewritten;
        std::vector<qint16> expected; // the first samples after; empty: unchanged
        const char* line;
    };
    // The gain is 0.9 / peak, at most 10. 1638 / 32768 is 0.05 and would want 18, so 10 applies
    // and 1638 becomes 16380. With a peak of 11796 the gain is 2.5, and -1 becomes -2, cut towards
    // zero and not rounded down to -3. Extra bytes are tolerated if they don't fill a frame: "abc"
    // is short of a 4-byte stereo frame, while "tail" fills two mono frames and the file is
    // refused.
    const Case cases[] = {
        {"already loud",
         wavWith({31130, -100}),
         false,
         {},
         "AudioNormalizer: already loud enough (peak=0.950)"},
        {"gain capped at 10",
         wavWith({1638, -1638, 5}),
         true,
         {16380, -16380, 50},
         "AudioNormalizer: peak=0.050, gain=10.0x"},
        {"minus one at 2.5",
         wavWith({-1, 11796}),
         true,
         {-2},
         "AudioNormalizer: normalized successfully (2.5x gain)"},
        {"-32768 is full scale",
         wavWith({100, -32768}),
         false,
         {},
         "AudioNormalizer: already loud enough (peak=1.000)"},
        {"silent", wavWith({0, 0, 0}), false, {}, "AudioNormalizer: audio is silent, skipping"},
        {"header only", wavWith({}), false, {}, "AudioNormalizer: file too small for valid WAV"},
        {"one byte of samples",
         wavWith({}) + "x",
         false,
         {},
         "AudioNormalizer: audio is silent, skipping"},
        {"stereo",
         wavWith({1000, -2000, 30, 40}, 2),
         true,
         {10000, -20000, 300, 400},
         "AudioNormalizer: normalized successfully (10.0x gain)"},
        {"stereo with a torn last frame",
         wavWith({1000, -2000, 30, 40}, 2) + "abc",
         true,
         {10000, -20000, 300, 400},
         "AudioNormalizer: normalized successfully (10.0x gain)"},
        {"46 bytes of text", QByteArray(46, 'x'), false, {}, notOurs},
        {"8-bit samples", patched(patched(wavWith({100, 200}), 34, 8), 32, 1), false, {}, notOurs},
        {"float format", patched(wavWith({100, 200}), 20, 3), false, {}, notOurs},
        {"extensible format chunk", patched(wavWith({100, 200}), 16, 18, true), false, {}, notOurs},
        {"RIFF size disagrees", patched(wavWith({100, 200}), 4, 99, true), false, {}, notOurs},
        {"data longer than the file",
         patched(wavWith({100, 200}), 40, 6, true),
         false,
         {},
         notOurs},
        {"bytes after the data", wavWith({100, 200}) + "tail", false, {}, notOurs},
        {"odd byte rate", patched(wavWith({100, 200}), 28, 1, true), false, {}, notOurs},
        {"no channels", patched(patched(wavWith({100, 200}), 22, 0), 32, 0), false, {}, notOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        EXPECT_EQ(normalize(c.input), c.rewritten);
        const QByteArray after = readAll(path());
        if (c.expected.empty()) {
            EXPECT_EQ(after, c.input);
        } else {
            // Scaling changes neither the header nor the length, torn bytes included.
            EXPECT_EQ(after.left(44), c.input.left(44));
            EXPECT_EQ(after.size(), c.input.size());
            const auto samples = samplesOf(after);
            // Must hold before std::equal, which would otherwise read past the end of the shorter
            // vector.
            ASSERT_GE(samples.size(), c.expected.size());
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), samples.begin()));
        }
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line), QStringLiteral("General")))
            << log.texts().join(u'\n').toStdString();
    }
    test::LogCapture log;
    EXPECT_FALSE(AudioNormalizer::normalize(path("missing.wav"), 0.9f));
    EXPECT_TRUE(log.contains(QStringLiteral("AudioNormalizer: failed to read file")));
}

// Many blocks of samples, the loudest in the last one, and a torn last sample: every sample
// scaled as one would by hand, the torn byte kept.
TEST_F(NormalizerTest, ALongFileIsScaledSampleBySampleAcrossItsBlocks) {
    std::vector<qint16> samples(300'001);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(int(i % 2001) - 1000);
    samples.back() = -3000;
    const QByteArray input = wavWith(samples) + "z";
    ASSERT_TRUE(normalize(input));

    // Works out at 9.8304, just under the cap of 10, so the peak in the last sample really decides
    // the gain: a search that stopped early would find 1000 and use 10.
    const float gain = 0.9f / (3000.0f / 32768.0f);
    QByteArray expected = input;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Float arithmetic and truncation have to be the same as in the normalizer, since the
        // comparison below is exact to the byte.
        const float scaled = std::trunc(gain * float(samples[i]));
        qToLittleEndian<qint16>(qint16(std::clamp(scaled, -32768.0f, 32767.0f)),
                                expected.data() + 44 + 2 * i);
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both arrays, some 600 KB each, on
    // failure.
    EXPECT_TRUE(readAll(path()) == expected);
}

TEST_F(NormalizerTest, AFailedWriteLeavesTheOriginalIntactAndKeepsItsMode) {
    std::vector<qint16> quiet(4000, 1000);
    const QByteArray original = wavWith(quiet);
    QFile file(path());
    file.open(QIODevice::WriteOnly);
    file.write(original);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    {
        test::LogCapture log;
        // The file needs 8044 bytes, so the write breaks off early.
        const FileSizeLimit limit(1000);
        EXPECT_FALSE(AudioNormalizer::normalize(path(), 0.9f));
        EXPECT_EQ(log.texts(QStringLiteral("General"))
                      .filter(QStringLiteral("AudioNormalizer: failed to write: "))
                      .size(),
                  1);
    }
    EXPECT_EQ(readAll(path()), original);
    // Hidden files are listed too, so that a leftover with a leading dot would be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary left";

    // With the limit gone the same file can be normalized: the failed attempt left nothing in the
    // way.
    EXPECT_TRUE(AudioNormalizer::normalize(path(), 0.9f));
    EXPECT_EQ(samplesOf(readAll(path())).front(), 10000); // the gain of 29.5 is capped at 10
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // Owner read and write plus group read, as set above; a rewrite with default permissions would
    // lose this.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
} // namespace voxlet
