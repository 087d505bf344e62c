/*
 * Answers questions about the running program's identity and finds the helper programs and models
 * shipped with it. Values come from a JSON object, and file lookups go through one runtimes
 * folder. main() settles on one bundle at its first call, either the installed one or the compiled
 * description, and keeps it from then on.
 */
#include "platform/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <mutex>

namespace voxlet::platform {

StaticBundleInfo::StaticBundleInfo(QJsonObject info) : m_info(std::move(info)) {}

std::optional<QString> StaticBundleInfo::identifier() const {
    return infoValue(QStringLiteral("CFBundleIdentifier"));
}

QString StaticBundleInfo::shortVersion() const {
    return m_info.value(QStringLiteral("CFBundleShortVersionString")).toString();
}

QString StaticBundleInfo::buildVersion() const {
    return m_info.value(QStringLiteral("CFBundleVersion")).toString();
}

// A value that is not a JSON string converts to an empty one, so a number under the key also reads
// as absent.
std::optional<QString> StaticBundleInfo::infoValue(const QString& key) const {
    const QString value = m_info.value(key).toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> StaticBundleInfo::runtimesFolder() const {
    QString folder = infoValue(QStringLiteral("VoxletRuntimesDir")).value_or(QString());
    if (folder.isEmpty()) {
        // The program's folder is known only once a QCoreApplication exists. A configured folder
        // needs none.
        if (!QCoreApplication::instance())
            return std::nullopt;
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/runtimes");
    }
    return folder;
}

std::optional<QString> StaticBundleInfo::pathForAuxiliaryExecutable(const QString& name) const {
    // QDir::filePath returns an absolute name unchanged, so refusing slashes keeps the lookup
    // inside the folder.
    if (name.isEmpty() || name.contains(u'/'))
        return std::nullopt;
    const std::optional<QString> folder = runtimesFolder();
    if (!folder)
        return std::nullopt;
    const QFileInfo file(QDir(*folder).filePath(name));
    if (!file.isFile() || !file.isExecutable())
        return std::nullopt;
    return file.absoluteFilePath();
}

std::optional<QString> StaticBundleInfo::pathForBundledModel(const QString& relativePath) const {
    if (relativePath.isEmpty() || relativePath.startsWith(u'/'))
        return std::nullopt;
    const QStringList components = relativePath.split(u'/');
    // Refuses "a//b", a trailing slash and also "a/../b", though that last path would stay inside.
    // "a/b.bin" becomes "models/a/b.bin" under the runtimes folder.
    for (const QString& component : components)
        if (component.isEmpty() || component == QLatin1String(".."))
            return std::nullopt;
    const std::optional<QString> folder = runtimesFolder();
    if (!folder)
        return std::nullopt;
    const QFileInfo file(QDir(*folder).filePath(QStringLiteral("models/") + relativePath));
    if (!file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

namespace {
std::mutex mainBundleMutex;
std::shared_ptr<const BundleInfo> installedMainBundle;
bool mainBundleRead = false;

// A resource that is absent, or is not a JSON object, gives an empty object and so a bundle with
// no identifier.
QJsonObject compiledBundleDescription() {
    QFile file(QStringLiteral(":/voxlet/bundle.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}
} // namespace

const BundleInfo& BundleInfo::main() {
    static const BundleInfo* const bundle = []() -> const BundleInfo* {
        std::lock_guard lock(mainBundleMutex);
        // Set under the same lock that installMain() takes. No install can replace the shared
        // pointer afterwards, so the raw pointer returned below keeps its owner.
        mainBundleRead = true;
        if (installedMainBundle)
            return installedMainBundle.get();
        static const StaticBundleInfo compiled(compiledBundleDescription());
        return &compiled;
    }();
    return *bundle;
}

// Before the first read, a second install replaces the earlier one.
bool BundleInfo::installMain(std::shared_ptr<const BundleInfo> bundle) {
    std::lock_guard lock(mainBundleMutex);
    if (mainBundleRead || !bundle)
        return false;
    installedMainBundle = std::move(bundle);
    return true;
}

} // namespace voxlet::platform
