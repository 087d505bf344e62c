#pragma once

#include "context/ContextGathering.h"
#include "context/WindowTextReader.h"

namespace voxlet {

// The five providers in fold order: focused field, window title, site, terminal, nearby text.
// A new list on every call.
ContextProviders defaultContextProviders(
    const WindowTextReader::Environment& environment = WindowTextReader::Environment::live());

} // namespace voxlet
