#pragma once

#include "platform/accessibility/Accessibility.h"

#include <atomic>
#include <memory>
#include <set>
#include <utility>

namespace voxlet::platform {

namespace detail {
class AtspiThread;
}

// The desktop's accessibility over AT-SPI2 (libatspi). One thread of its own makes every
// libatspi call, on a GLib context of its own; callers submit and wait. A call from the Qt main
// thread into this process's own tree would wait on itself and answers cannotComplete at once.
//
// The app attributes "AXManualAccessibility" and "AXEnhancedUserInterface" map onto the
// session's accessibility switch: they read true when the switch was turned on by others or
// when this object set them for that app; setting true records (app, attribute) and turns the
// switch on where it was off; setting false forgets the record and turns the switch off only
// when this object turned it on and no record remains.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;

    AXElement systemWide() override;
    AXElement application(qint64 pid) override;
    AXResult copyAttribute(const AXElement& element, const QString& name) override;
    AXResult copyMultipleAttributes(const AXElement& element, const QStringList& names) override;
    AXResult copyParameterizedAttribute(const AXElement& element, const QString& name,
                                        const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, const QString& name,
                         const AXValue& value) override;
    std::optional<qint64> processIdentifier(const AXElement& element) override;
    // The accessibility bus answers and the session switch is on by the user's own choice.
    bool isProcessTrusted() override;
    // Turns the switch on as the user's own setting (the trust prompt): a switch the boosts had
    // turned on becomes the user's, and no boost turns it off again. True when it is on.
    bool enableSwitchForUser(int timeoutMs);

protected:
    void setDefaultTimeout(float seconds) override;

private:
    int timeoutMs(const AXElement& element) const;
    AXResult readBoostAttribute(const AXElement& element, const QString& name);
    AXError writeBoostAttribute(const AXElement& element, const QString& name, bool on);

    std::shared_ptr<detail::AtspiThread> m_thread;
    std::atomic<float> m_defaultTimeout{6.0F};

    // Touched on the accessibility thread only (the flag is also read elsewhere).
    std::set<std::pair<qint64, QString>> m_boostRecords;
    std::atomic<bool> m_switchTurnedOnHere{false};
};

} // namespace voxlet::platform
