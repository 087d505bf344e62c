#pragma once

namespace voxlet {

namespace platform {
class BundleInfo;
class SystemInfo;
} // namespace platform

// True when the bundle holds a speech runtime ("whisper-server", else "whisper-cli") and a
// language-model runtime ("llama-server", else "llama-cli").
bool hasBundledRuntimes(const platform::BundleInfo& bundle);

// The facts about the running build that decide whether local processing may be offered.
struct BuildEnvironment {
    bool isCompiledForAppStore = false;
    bool isSandboxed = false;
    bool localRuntimesBundled = false;

    bool operator==(const BuildEnvironment&) const = default;

    // The environment of the running process, computed once on first use (thread-safe).
    static const BuildEnvironment& current();

    // The computation behind `current`: sandboxed when APP_SANDBOX_CONTAINER_ID is set and
    // non-empty; runtimes bundled as hasBundledRuntimes says.
    static BuildEnvironment compute(const platform::SystemInfo& system,
                                    const platform::BundleInfo& bundle,
                                    bool compiledForAppStore = isAppStoreBuild());

    // The build's own constant (VOXLET_APP_STORE_BUILD); false in the standard build.
    static bool isAppStoreBuild();
};

} // namespace voxlet
