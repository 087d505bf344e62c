/*
 * Gives the backend tests a fixture in which two loopback servers play the API hosts, with an
 * in-memory store, clocks and tokens that a test sets by hand. The client is built on first use
 * and reaches the fixture through callbacks, so a new wallClock, uptime or token counts from the
 * next read, and the selector and client must not outlive the fixture. The form helpers take apart
 * a recorded multipart body so that a test can look at its parts by name.
 */
#pragma once

#include "backend/APIClient.h"
#include "backend/ApiHostSelector.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QLoggingCategory>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>

namespace voxlet::test {

// A part of a multipart form body: its header lines and its value.
struct FormPart {
    QByteArray head;
    QByteArray value;
};

// The boundary a request's content type names.
inline QByteArray formBoundary(const RecordedRequest& request) {
    const QByteArray type = request.header("content-type");
    // "boundary=" is 9 characters long. All that follows is taken, so the boundary must be
    // unquoted and the last parameter.
    return type.mid(type.indexOf("boundary=") + 9);
}

// The parts of a multipart form body by name.
inline QMap<QByteArray, FormPart> formParts(const RecordedRequest& request) {
    const QByteArray marker = "--" + formBoundary(request);
    QMap<QByteArray, FormPart> parts;
    qsizetype at = request.body.indexOf(marker);
    while (at >= 0) {
        // With boundary X the marker is --X. Two characters follow it: a line break before a part,
        // or the two dashes that close the body and end the loop.
        const qsizetype start = at + marker.size();
        if (request.body.mid(start, 2) == "--")
            break;
        const qsizetype next = request.body.indexOf("\r\n" + marker, start);
        const QByteArray part = request.body.mid(start + 2, next - start - 2);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        const QByteArray head = part.left(headEnd);
        // The text searched for is 6 characters long. Its first match in the head is taken, so
        // name has to come before filename, which ends in the same letters.
        const qsizetype nameAt = head.indexOf("name=\"") + 6;
        parts.insert(head.mid(nameAt, head.indexOf('"', nameAt) - nameAt),
                     {head, part.mid(headEnd + 4)});
        // Steps over the line break to the next marker; without one the loop ends.
        at = next < 0 ? -1 : next + 2;
    }
    return parts;
}

// Token calls that count, with a token the test sets.
struct FakeTokens {
    int ensureCalls = 0;
    int forceCalls = 0;
    std::optional<QString> token = QStringLiteral("token-1");
    std::optional<QString> refreshedToken = QStringLiteral("token-2");
    // Runs inside the ensure call, after it is counted, unless that call throws.
    std::function<void()> duringEnsure;
    bool ensureThrows = false;

    // The three callbacks hold a pointer to this object, so it must stay in place for as long as
    // the source is used.
    AccessTokenSource source() {
        return {[this]() -> QCoro::Task<> {
                    ++ensureCalls;
                    if (ensureThrows)
                        throw std::runtime_error("session expired");
                    if (duringEnsure)
                        duringEnsure();
                    co_return;
                },
                [this]() -> QCoro::Task<> {
                    ++forceCalls;
                    token = refreshedToken;
                    co_return;
                },
                [this]() -> QCoro::Task<std::optional<QString>> {
                    // A copy: g++ 12 moves a member named in co_return out of the object.
                    std::optional<QString> current = token;
                    co_return current;
                }};
    }
};

// The backend played by two loopback servers, one per API host, with a client over them.
class BackendTest : public ::testing::Test {
protected:
    BackendTest() {
        QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.*.debug=true"));
    }
    ~BackendTest() override { QLoggingCategory::setFilterRules(QString()); }

    std::shared_ptr<ApiHostSelector> makeSelector() {
        return std::make_shared<ApiHostSelector>(
            primary.baseUrl().toString(), fallback.baseUrl().toString(), defaults,
            [this] { return wallClock; }, ApiHostSelector::liveFetch());
    }

    static ClientIdentity identity() {
        return {QStringLiteral("macos"), QStringLiteral("1.2.3"), QStringLiteral("Test Machine"),
                QStringLiteral("6.1.0")};
    }

    APIClient& client() {
        if (!m_client) {
            // A selector the test has set is kept. Setting one after the first call does not reach
            // the client, which is already built on the old one.
            if (!selector)
                selector = makeSelector();
            m_client = std::make_unique<APIClient>(tokens.source(), selector, identity(), clock,
                                                   [this] { return uptime; });
        }
        return *m_client;
    }

    // A "healthy" health route on a server.
    static void serveHealthy(LoopbackHttpServer& server) {
        server.route(QStringLiteral("GET"), QStringLiteral("/v1/health"), [](const auto&) {
            return HttpResponse::json(200, QJsonObject{{QStringLiteral("status"), "healthy"}});
        });
    }

    LogCapture logs;
    LoopbackHttpServer primary;
    LoopbackHttpServer fallback;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QDateTime wallClock = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
    std::chrono::nanoseconds uptime = std::chrono::hours(1);
    FakeTokens tokens;
    std::shared_ptr<ApiHostSelector> selector;

private:
    // Declared last and so destroyed first, before the selector, tokens and servers it works with.
    std::unique_ptr<APIClient> m_client;
};

// A record that needs one string, for the pipeline's own tests.
struct Greeting {
    QString message;
    static Greeting fromJson(const QJsonObject& object) {
        return {json::requireString(object, "message")};
    }
};

inline platform::URLRequest getRequest(const QUrl& url) {
    platform::URLRequest request;
    request.url = url;
    return request;
}

} // namespace voxlet::test
