/*
 * Supplies the reset tool for a system without per-app privacy answers: its methods return fixed
 * answers and run nothing. live() creates one stateless instance on first use and shares it among
 * all callers.
 */
#include "platform/privacyreset/PrivacyResetTool.h"

namespace voxlet::platform {

namespace {

class UnavailablePrivacyResetTool final : public PrivacyResetTool {
public:
    PrivacyResetAnswer reset(const QString&, const QString&) override {
        return PrivacyResetAnswer::notAvailable();
    }
    bool keepsPerAppAnswers() const override { return false; }
    std::optional<QString> commandText(const QString&, const QString&) const override {
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<PrivacyResetTool> PrivacyResetTool::live() {
    static const auto tool = std::make_shared<UnavailablePrivacyResetTool>();
    return tool;
}

} // namespace voxlet::platform
