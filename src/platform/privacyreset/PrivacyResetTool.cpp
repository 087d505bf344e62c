#include "platform/privacyreset/PrivacyResetTool.h"

namespace voxlet::platform {

namespace {

class UnavailablePrivacyResetTool final : public PrivacyResetTool {
public:
    PrivacyResetAnswer reset(const QString&, const QString&) override {
        return PrivacyResetAnswer::notAvailable();
    }
};

} // namespace

std::shared_ptr<PrivacyResetTool> PrivacyResetTool::live() {
    static const auto tool = std::make_shared<UnavailablePrivacyResetTool>();
    return tool;
}

} // namespace voxlet::platform
