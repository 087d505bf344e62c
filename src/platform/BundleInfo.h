#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace voxlet::platform {

// The program's bundle: identifier, versions and the info values fixed at build time.
class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    virtual std::optional<QString> identifier() const = 0;
    virtual QString shortVersion() const = 0;
    virtual QString buildVersion() const = 0;
    // An info value by key (e.g. "VoxletAuthBaseURL"); an absent or empty value is nullopt.
    virtual std::optional<QString> infoValue(const QString& key) const = 0;
    // The path of a bundled helper executable (the local runtimes), when present and runnable.
    virtual std::optional<QString> pathForAuxiliaryExecutable(const QString& name) const = 0;
    // The path of a model file shipped with the runtimes ("models/<relativePath>" in their
    // folder), when present; a path that is absolute or climbs out ("..") is never looked up.
    virtual std::optional<QString> pathForBundledModel(const QString& relativePath) const = 0;

    // The running program's bundle: the description compiled into the program, or an empty
    // bundle (no identifier) for a bare executable such as a test.
    static const BundleInfo& main();
    // Makes `bundle` the running program's bundle in place of the compiled description (a
    // launcher that describes the bundle itself). Only before main() is first read: false, and
    // nothing changed, once it has been, or for a null bundle.
    static bool installMain(std::shared_ptr<const BundleInfo> bundle);
};

// A bundle described by a JSON object with the keys "CFBundleIdentifier",
// "CFBundleShortVersionString", "CFBundleVersion", "VoxletRuntimesDir" and the info keys.
// Auxiliary executables are looked up in "VoxletRuntimesDir", else in the folder
// "runtimes" beside the program.
class StaticBundleInfo final : public BundleInfo {
public:
    explicit StaticBundleInfo(QJsonObject info);

    std::optional<QString> identifier() const override;
    QString shortVersion() const override;
    QString buildVersion() const override;
    std::optional<QString> infoValue(const QString& key) const override;
    std::optional<QString> pathForAuxiliaryExecutable(const QString& name) const override;
    std::optional<QString> pathForBundledModel(const QString& relativePath) const override;

private:
    std::optional<QString> runtimesFolder() const;

    QJsonObject m_info;
};

} // namespace voxlet::platform
