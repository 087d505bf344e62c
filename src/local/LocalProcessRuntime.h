#pragma once

#include "local/LocalProcessingRecords.h"
#include "platform/Clock.h"
#include "platform/PrivateFolder.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace voxlet {

// The private folder "VoxletLocal" that holds the work files of local processing (captured
// output, the speech tool's output, prompt files).
platform::PrivateFolder
localTemporaryFolder(const platform::SystemInfo& system = platform::SystemInfo::live());

class LocalProcessRuntimeProtocol {
public:
    virtual ~LocalProcessRuntimeProtocol() = default;
    // Runs the command to its end: its result when it exits 0, else a LocalProcessingError.
    virtual QCoro::Task<LocalRuntimeCommandResult> run(LocalRuntimeCommand command) = 0;
};

// Runs one command-line tool as a child process, its output captured in files of the private
// folder, against a deadline of at least one second. A child still running at the deadline
// gets SIGTERM, then SIGKILL two seconds later, and is reaped before the run ends. Holds no
// state of a run: several may run at once, and the runtime may go while they do.
class LocalProcessRuntime final : public LocalProcessRuntimeProtocol {
public:
    explicit LocalProcessRuntime(
        platform::PrivateFolder folder = localTemporaryFolder(),
        std::shared_ptr<platform::Clock> clock = platform::Clock::system());

    QCoro::Task<LocalRuntimeCommandResult> run(LocalRuntimeCommand command) override;

    // The deadline of a run: the time-out, or one second when it is shorter.
    static std::chrono::milliseconds limitFor(double timeoutSeconds);
    // How long a terminated child may take to exit before it is killed.
    static constexpr std::chrono::milliseconds terminationGrace{2000};

private:
    platform::PrivateFolder m_folder;
    std::shared_ptr<platform::Clock> m_clock;
};

} // namespace voxlet
