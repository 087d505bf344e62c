#include "platform/keyboard/EventPostAccess.h"

#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace voxlet::platform {
namespace {

TEST(EventPostAccessTest, AWaylandSessionNeverPosts)
{
    test::ScopedEnvironmentVariable session("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(preflightPostEventAccess());
}

TEST(EventPostAccessTest, NoReachableDisplayMeansNoAccess)
{
    test::ScopedEnvironmentVariable session("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(preflightPostEventAccess(":4242"));
}

} // namespace
} // namespace voxlet::platform
