#pragma once

#include "insertion/InsertionEnvironment.h"

#include <QString>

namespace voxlet {

// What the dictation pipeline asks of the floating indicator.
class FloatingIndicator {
public:
    virtual ~FloatingIndicator() = default;

    // Shows `text` as a message bubble sized to it and hides it after 3 to 8 seconds,
    // depending on its length.
    virtual void showMessage(const QString& text, FloatingIndicatorMessageStyle style) = 0;
};

} // namespace voxlet
