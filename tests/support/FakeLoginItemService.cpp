/*
 * Moves a login item's status between its states in memory, counting each attempt.
 */
#include "support/FakeLoginItemService.h"

namespace voxlet::test {

void FakeLoginItemService::registerApp() {
    ++registerCount;
    // Throws after the count but before the status changes, so a refused attempt is visible only
    // in registerCount.
    if (failChanges)
        throw platform::LoginItemError(QStringLiteral("The login item was refused."));
    currentStatus = registrationNeedsApproval ? platform::LoginItemStatus::requiresApproval
                                              : platform::LoginItemStatus::enabled;
}

void FakeLoginItemService::unregisterApp() {
    ++unregisterCount;
    if (failChanges)
        throw platform::LoginItemError(QStringLiteral("The login item was refused."));
    currentStatus = platform::LoginItemStatus::notRegistered;
}

} // namespace voxlet::test
