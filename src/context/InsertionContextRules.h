#pragma once

#include "insertion/InsertionEnvironment.h"

namespace voxlet {

// The context rules the focused-field read applies: the never-read rule, the terminal family,
// the editable-field test, the last line and the redactor, for the composition root to hand
// to text insertion.
ContextRules contextRulesForInsertion();

} // namespace voxlet
