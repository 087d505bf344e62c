#pragma once

#include "local/LocalProcessingFactory.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace voxlet {

class LocalProcessingService;
class PreferencesManager;

// What the local road uses of local processing: the services of the selected models and
// their diagnostics. The services stamp their servers' last use themselves.
class LocalProcessing {
public:
    virtual ~LocalProcessing() = default;

    // Throws `LocalProcessingError` (or the error of providing a model).
    virtual QCoro::Task<std::shared_ptr<LocalProcessingService>>
    makeService(const PreferencesManager& preferences) = 0;
    virtual LocalRuntimeDiagnostics runtimeDiagnostics(const PreferencesManager& preferences) = 0;

    // Over `LocalProcessingFactory::shared()`.
    static std::shared_ptr<LocalProcessing> live();
};

} // namespace voxlet
