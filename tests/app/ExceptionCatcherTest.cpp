/*
 * Checks that catchExceptionIn() runs a callable and turns a PlatformException into an error
 * value, gives an empty result on normal return, and lets other exception types through.
 */
#include "app/ExceptionCatcher.h"
#include "platform/PlatformException.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace voxlet;

TEST(ExceptionCatcher, TurnsPlatformExceptionsIntoErrors) {
    const auto withReason = ExceptionCatcher::catchExceptionIn([] {
        throw platform::PlatformException(QStringLiteral("com.audio.InvalidFormat"),
                                          QStringLiteral("required condition is false: format"));
    });
    // Stops the test when there is no error, since the lines below dereference the result.
    ASSERT_TRUE(withReason);
    EXPECT_EQ(withReason->code, -1);
    EXPECT_EQ(withReason->domain, QString::fromUtf8(ExceptionCatcher::errorDomain));
    EXPECT_EQ(withReason->localizedDescription,
              QStringLiteral("required condition is false: format"));
    EXPECT_EQ(withReason->userInfo.value(QStringLiteral("ExceptionName")).toString(),
              QStringLiteral("com.audio.InvalidFormat"));

    // With no reason given, the exception's name serves as the description, so the error text
    // isn't left blank.
    const auto withoutReason = ExceptionCatcher::catchExceptionIn(
        [] { throw platform::PlatformException(QStringLiteral("TapRefused")); });
    ASSERT_TRUE(withoutReason);
    EXPECT_EQ(withoutReason->localizedDescription, QStringLiteral("TapRefused"));
}

TEST(ExceptionCatcher, NormalReturnYieldsNothingAndOtherExceptionsPropagate) {
    // The counter proves that the callable ran exactly once; an empty result alone would also fit
    // a callable that was never invoked.
    int runs = 0;
    EXPECT_FALSE(ExceptionCatcher::catchExceptionIn([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(ExceptionCatcher::catchExceptionIn([] { throw std::runtime_error("other"); }),
                 std::runtime_error);
}
