/*
 * Throws four kinds of error whose content is a text, and checks that the text survives being
 * stored, rethrown and copied. Each is caught once as std::exception and once as DescribedError,
 * because callers may know either base only. The code carried by the web authentication error is
 * checked on its own at the end.
 */
#include "platform/DescribedError.h"
#include "platform/FileError.h"
#include "platform/loginitem/LoginItemService.h"
#include "platform/update/UpdateError.h"
#include "platform/webauth/WebAuthenticationSession.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace voxlet::platform {
namespace {

// Each error that is only its text, thrown, carried in an exception_ptr as a coroutine carries
// it, and caught again by its bases: the text and what() survive the copies intact.
TEST(DescribedErrorTest, EveryTextErrorKeepsItsTextThroughACaughtCopy) {
    // The curly quotes and the dash lie outside ASCII, so a what() in any encoding other than
    // UTF-8 would fail the comparison.
    const QString text = QStringLiteral("Couldn’t write “Notes.txt” — disk full");
    const std::vector<std::pair<const char*, std::function<void()>>> raises{
        {"FileError", [&] { throw FileError(text); }},
        {"LoginItemError", [&] { throw LoginItemError(text); }},
        {"UpdateError", [&] { throw UpdateError(text); }},
        {"WebAuthenticationError",
         [&] { throw WebAuthenticationError(WebAuthenticationError::cannotOpenPage, text); }},
    };
    for (const auto& [name, raise] : raises) {
        SCOPED_TRACE(name);
        // Declared outside the try block because it must keep the exception alive after the
        // handler has ended, through both rethrows.
        std::exception_ptr carried;
        try {
            raise();
        } catch (...) {
            carried = std::current_exception();
        }
        ASSERT_TRUE(carried);
        try {
            std::rethrow_exception(carried);
        } catch (const std::exception& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), text);
            // The static type here is only std::exception, so the helper has to find the text from
            // that base.
            EXPECT_EQ(localizedDescriptionOf(error), text);
        }
        try {
            std::rethrow_exception(carried);
        } catch (const DescribedError& error) {
            // Copying by the base type cuts off the derived part; the text and what() must belong
            // to what remains.
            const DescribedError copy = error;
            EXPECT_EQ(copy.localizedDescription(), text);
            EXPECT_STREQ(copy.what(), text.toUtf8().constData());
        }
    }
    try {
        throw WebAuthenticationError(WebAuthenticationError::canceledLogin, text);
    } catch (const WebAuthenticationError& error) {
        EXPECT_EQ(error.code(), WebAuthenticationError::canceledLogin);
    }
}

} // namespace
} // namespace voxlet::platform
