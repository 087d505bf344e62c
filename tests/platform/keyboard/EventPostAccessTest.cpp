#include "platform/keyboard/EventPostAccess.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace voxlet::platform {
namespace {

class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(EventPostAccessTest, AWaylandSessionNeverPosts)
{
    EnvironmentOverride session("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(preflightPostEventAccess());
}

TEST(EventPostAccessTest, NoReachableDisplayMeansNoAccess)
{
    EnvironmentOverride session("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(preflightPostEventAccess(":4242"));
}

} // namespace
} // namespace voxlet::platform
