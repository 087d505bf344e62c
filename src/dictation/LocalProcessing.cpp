/*
 * Forwards requests for local services and diagnostics to the shared factory through an adapter
 * without state of its own, so each live() call can make a new object while they all use the same
 * factory.
 */
#include "dictation/LocalProcessing.h"

#include "local/LocalProcessingService.h"

namespace voxlet {

namespace {

class LiveLocalProcessing final : public LocalProcessing {
public:
    QCoro::Task<std::shared_ptr<LocalProcessingService>>
    makeService(const PreferencesManager& preferences) override {
        return LocalProcessingFactory::shared().makeService(preferences);
    }
    LocalRuntimeDiagnostics runtimeDiagnostics(const PreferencesManager& preferences) override {
        return LocalProcessingFactory::shared().runtimeDiagnostics(preferences);
    }
};

} // namespace

std::shared_ptr<LocalProcessing> LocalProcessing::live() {
    return std::make_shared<LiveLocalProcessing>();
}

} // namespace voxlet
