#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace voxlet::platform {

// The general pasteboard, plain text only. Main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual void clearContents() = 0;
    // Returns whether the text was set.
    virtual bool setString(const QString& text) = 0;
    virtual QString string() const = 0;
    // Makes the text the desktop's primary selection too (what a middle click or xterm's
    // Shift+Insert inserts); false where there is none.
    virtual bool setPrimarySelection(const QString& text) = 0;
    // How long other apps may still see the old contents after setString returned; zero when
    // a paste that follows at once already gets the new text.
    virtual std::chrono::milliseconds settleTime() const = 0;

    // The desktop clipboard (QClipboard).
    static std::shared_ptr<Pasteboard> general();
};

} // namespace voxlet::platform
