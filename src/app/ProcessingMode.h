#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace voxlet {

struct BuildEnvironment;

// Where dictations are processed: the maker's cloud (the default) or on this machine.
enum class ProcessingMode { subscription, local };

const QList<ProcessingMode>& allProcessingModes();
QString rawValue(ProcessingMode mode); // "subscription", "local"
// Exactly "subscription" and "local"; any other text gives no mode.
std::optional<ProcessingMode> parseProcessingMode(const QString& rawValue);

// subscription and local when the runtimes are bundled and the build is neither an App Store
// build nor sandboxed; otherwise subscription alone.
QList<ProcessingMode> availableModes(const BuildEnvironment& environment);
bool isLocalModePossible(const BuildEnvironment& environment);

} // namespace voxlet
