/*
 * Gathers the build and process facts into one value. compute() works from the system and bundle
 * it is handed, while current() applies it to the live ones and keeps the result, so later changes
 * to the environment or bundle go unnoticed.
 */
#include "app/BuildEnvironment.h"

#include "platform/BundleInfo.h"
#include "platform/SystemInfo.h"

namespace voxlet {

bool hasBundledRuntimes(const platform::BundleInfo& bundle) {
    const auto has = [&bundle](const char* name) {
        return bundle.pathForAuxiliaryExecutable(QString::fromLatin1(name)).has_value();
    };
    // One program of each kind is enough: "whisper-cli" with "llama-server" passes, but both
    // whisper programs without a llama one don't.
    return (has("whisper-server") || has("whisper-cli")) &&
           (has("llama-server") || has("llama-cli"));
}

bool BuildEnvironment::isAppStoreBuild() {
#ifdef VOXLET_APP_STORE_BUILD
    return true;
#else
    return false;
#endif
}

BuildEnvironment BuildEnvironment::compute(const platform::SystemInfo& system,
                                           const platform::BundleInfo& bundle,
                                           bool compiledForAppStore) {
    const auto container = system.environmentValue(QStringLiteral("APP_SANDBOX_CONTAINER_ID"));
    BuildEnvironment environment;
    environment.isCompiledForAppStore = compiledForAppStore;
    // A variable that is set but empty counts as not sandboxed.
    environment.isSandboxed = container.has_value() && !container->isEmpty();
    environment.localRuntimesBundled = hasBundledRuntimes(bundle);
    return environment;
}

const BuildEnvironment& BuildEnvironment::current() {
    static const BuildEnvironment environment =
        compute(platform::SystemInfo::live(), platform::BundleInfo::main());
    return environment;
}

} // namespace voxlet
