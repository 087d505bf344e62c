#pragma once

#include <QList>

class QWidget;

namespace voxlet {

// The controls below `root` that Tab can reach, as they are shown: row by row from the top,
// each row from the left.
QList<QWidget*> focusableAsShown(const QWidget& root);

// Moves the focus to the next (or previous) of those controls after the one that has it, round
// from the last to the first; false when there is none.
bool moveFocusAsShown(QWidget& root, bool next);

} // namespace voxlet
