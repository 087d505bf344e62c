#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QThread;

namespace voxlet::test {

// One request as the server received it.
struct RecordedRequest {
    QString method;
    QString path; // decoded, without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;                      // de-chunked when sent chunked
    quint16 clientPort = 0;               // peer port: tells connections apart
    QDateTime receivedAt;                 // UTC, when the request was complete

    // The header's value (name in any case), empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body parsed as a JSON object (empty when it is not one).
    QJsonObject jsonBody() const;
};

// What a handler answers. `hang()` keeps the connection open without answering until the server
// stops; `drop()` closes the connection abruptly without answering. Note that
// QNetworkAccessManager resends a request once when its connection closes before any answer, so
// a dropping handler sees each request twice.
struct HttpResponse {
    enum class Action { Respond, Hang, Drop };

    int status = 200;
    QByteArray reason; // empty: the standard phrase of the status
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    int delayMs = 0; // answer (or drop) after this delay; other connections go on meanwhile
    Action action = Action::Respond;

    static HttpResponse json(int status, const QJsonObject& body);
    static HttpResponse json(int status, const QJsonArray& body);
    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse text(int status, const QByteArray& body);
    static HttpResponse hang();
    static HttpResponse drop();

    // Returns a copy with the delay set: `HttpResponse::json(200, obj).delayed(300)`.
    HttpResponse delayed(int ms) const;
};

using HttpHandler = std::function<HttpResponse(const RecordedRequest&)>;

// A server identity for the TLS mode: PEM certificate and private key.
struct TlsIdentity {
    QByteArray certificatePem;
    QByteArray privateKeyPem;

    // A fresh self-signed identity for 127.0.0.1, made by `openssl req` in `folder`. Throws when
    // openssl is missing or fails.
    static TlsIdentity generate(const QString& folder);
    // Adds the certificate to the process's default TLS configuration, so clients trust it.
    void trustByDefault() const;
};

// An HTTP/1.1 server on 127.0.0.1 with a free port (or the given one), running on a thread of its
// own from construction to destruction. Handlers run on the server thread; unrouted requests get
// 404. Given a TLS identity it speaks HTTPS only.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the port cannot be bound.
    explicit LoopbackHttpServer(quint16 port = 0);
    explicit LoopbackHttpServer(const TlsIdentity& tls);
    ~LoopbackHttpServer() override;
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:PORT/" ("https://" in the TLS mode)
    QUrl baseUrl() const;
    // baseUrl() with the path resolved against it: url("/v1/x") → "http://127.0.0.1:PORT/v1/x".
    QUrl url(const QString& path) const;
    quint16 port() const;

    // Exact path match; method "*" matches any method. A route of the same method and path is
    // replaced; an exact method wins over "*".
    void route(const QString& method, const QString& path, HttpHandler handler);
    // Answers in turn; the last one repeats.
    void setResponseSequence(const QString& method, const QString& path,
                             QList<HttpResponse> responses);
    void removeRoute(const QString& method, const QString& path);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& path) const;
    int requestCount() const;
    int requestCount(const QString& path) const;
    // Spins the caller's event loop until at least `count` requests were received in all, or the
    // limit passed; true when they were.
    bool waitForRequests(int count, int timeoutMs = 5000);
    void clear();

signals:
    // Emitted from the server thread after each recorded request.
    void requestReceived();

private:
    void start(const TlsIdentity* tls, quint16 port);

    class Worker;
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
};

} // namespace voxlet::test
