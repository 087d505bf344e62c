/*
 * Answers questions about the running process and the machine from POSIX calls, one sysfs file and
 * Qt's standard paths. Each call asks the system afresh and nothing is cached. A source that fails
 * turns into an empty optional, a zero duration or version 0.0.0, so callers have no errors to
 * handle.
 */
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace voxlet::platform {

QString OperatingSystemVersion::toString() const {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

// Reads up to three runs of digits joined by dots and stops at the first thing that does not fit.
// "6.1.0-18-amd64" ends at the "-" and gives 6, 1, 0; "6.x" gives 6, 0, 0.
OperatingSystemVersion OperatingSystemVersion::fromReleaseText(const QString& release) {
    int parts[3] = {0, 0, 0};
    qsizetype i = 0;
    for (int part = 0; part < 3; ++part) {
        qsizetype start = i;
        qint64 value = 0;
        // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
        // nonsense, hence the ASCII bound.
        while (i < release.size() && release[i].isDigit() && release[i].unicode() < 128) {
            // The cap keeps a very long run of digits from overflowing and lets the value fit an
            // int.
            value = std::min<qint64>(value * 10 + (release[i].unicode() - u'0'), 1'000'000);
            ++i;
        }
        if (i == start)
            break;
        parts[part] = int(value);
        if (i >= release.size() || release[i] != u'.')
            break;
        ++i;
    }
    return {parts[0], parts[1], parts[2]};
}

namespace {

class LiveSystemInfo final : public SystemInfo {
public:
    qint64 processId() const override { return qint64(::getpid()); }

    std::optional<QString> environmentValue(const QString& name) const override {
        const QByteArray key = name.toLocal8Bit();
        if (!qEnvironmentVariableIsSet(key.constData()))
            return std::nullopt;
        return qEnvironmentVariable(key.constData());
    }

    std::chrono::nanoseconds uptime() const override {
        timespec ts{};
        // CLOCK_BOOTTIME also counts time spent suspended; CLOCK_MONOTONIC, the fallback, does
        // not.
        if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0 && ::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
            return std::chrono::nanoseconds(0);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    OperatingSystemVersion operatingSystemVersion() const override {
        utsname names{};
        if (::uname(&names) != 0)
            return {};
        return OperatingSystemVersion::fromReleaseText(QString::fromLocal8Bit(names.release));
    }

    std::optional<QString> hardwareModel() const override {
        QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // sysfs ends the text with a newline, which trimmed() removes; a blank name counts as
        // absent.
        const QString name = QString::fromUtf8(file.read(256)).trimmed();
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }

    QString temporaryDirectory() const override {
        return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    }

    QString cacheDirectory() const override {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    }

    QString applicationSupportDirectory() const override {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
};

} // namespace

const SystemInfo& SystemInfo::live() {
    static const LiveSystemInfo info;
    return info;
}

} // namespace voxlet::platform
