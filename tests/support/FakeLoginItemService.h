#pragma once

#include "platform/loginitem/LoginItemService.h"

namespace voxlet::test {

// A login item held in memory. A change can be made to fail (the status stays), or a
// registration to wait for the user's approval.
class FakeLoginItemService final : public platform::LoginItemService {
public:
    platform::LoginItemStatus status() const override { return currentStatus; }
    void registerApp() override;
    void unregisterApp() override;

    platform::LoginItemStatus currentStatus = platform::LoginItemStatus::notRegistered;
    bool failChanges = false;
    bool registrationNeedsApproval = false;
    int registerCount = 0;
    int unregisterCount = 0;
};

} // namespace voxlet::test
