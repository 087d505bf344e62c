#include "LoopbackHttpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace voxlet::test {

namespace {

// 1 MiB: a buffer that grows past this without the empty line that ends a head is answered with
// 400.
constexpr qsizetype maxHeadSize = 1 << 20;
// 1 GiB: a larger declared chunk is refused before its size is used in offset arithmetic.
constexpr qulonglong maxChunkSize = 1ULL << 30;

// Used only when a response leaves its reason empty. A code not listed still gets a word, so the
// status line keeps its three parts.
QByteArray standardReason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// NeedMore leaves the buffer untouched until more bytes arrive, Done lets the request be
// dispatched, and Bad ends in a 400 and a closed connection.
enum class Parse { NeedMore, Done, Bad };

// Decodes a chunked body at the start of `buffer`; `consumed` covers the trailers too.
Parse parseChunked(const QByteArray& buffer, QByteArray& body, qsizetype& consumed) {
    // Each attempt decodes again from the first chunk, so whatever an earlier, incomplete attempt
    // left in `body` must go. For "5;x=1\r\nhello\r\n0\r\n\r\n" the size line ends at 5, the data
    // starts at 7, the next size line at 14, the trailers at 17, and `consumed` is 19.
    body.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return Parse::NeedMore;
        QByteArray sizeField = buffer.mid(pos, lineEnd - pos);
        // A chunk extension such as ";x=1" is cut off, leaving only the hexadecimal size.
        if (const qsizetype semicolon = sizeField.indexOf(';'); semicolon >= 0)
            sizeField.truncate(semicolon);
        sizeField = sizeField.trimmed();
        bool ok = false;
        const qulonglong size = sizeField.toULongLong(&ok, 16);
        if (sizeField.isEmpty() || !ok || size > maxChunkSize)
            return Parse::Bad;
        pos = lineEnd + 2;
        if (size == 0) {
            for (;;) { // trailers, up to the empty line
                const qsizetype trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return Parse::NeedMore;
                // An empty line right at `pos` ends the trailers. Trailer lines before it are
                // skipped, not added to the request's headers.
                if (trailerEnd == pos) {
                    consumed = pos + 2;
                    return Parse::Done;
                }
                pos = trailerEnd + 2;
            }
        }
        const auto chunkSize = static_cast<qsizetype>(size);
        // The 2 counts the line break after the data, so a chunk is taken only once it is complete
        // with its end mark.
        if (buffer.size() < pos + chunkSize + 2)
            return Parse::NeedMore;
        if (buffer.mid(pos + chunkSize, 2) != "\r\n")
            return Parse::Bad;
        body.append(buffer.mid(pos, chunkSize));
        pos += chunkSize + 2;
    }
}

struct RequestHead {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QMap<QByteArray, QByteArray> headers;
};

// Takes the head without its final empty line. Gives nullopt unless the request line has exactly
// three parts with an HTTP/1.x version and every further line has a colon after a non-empty name.
std::optional<RequestHead> parseHead(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty() ||
        !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    RequestHead head{requestLine[0], requestLine[1], requestLine[2], {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The last line has already lost its '\r' together with the head's terminator, so it is
        // removed only where present.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        // Names are stored in lower case; the lookups in this code rely on that.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = head.headers.find(name);
        if (it == head.headers.end())
            head.headers.insert(name, value);
        else
            *it += ", " + value;
    }
    return head;
}

// Compares whole list items without regard to case, so "Keep-Alive, Close" has the token "close".
// An empty value, as from a missing header, has none.
bool hasToken(const QByteArray& headerValue, const QByteArray& token) {
    for (const QByteArray& part : headerValue.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray serialise(const HttpResponse& response, bool close) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
        (response.reason.isEmpty() ? standardReason(response.status) : response.reason) + "\r\n";
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
        const QByteArray name = it.key().toLower();
        // These describe the framing, which is decided here: the length comes from the real body,
        // and a handler's own copy could contradict it. A handler's "Connection: close" still
        // counts, through asksToClose().
        if (name == "content-length" || name == "connection" || name == "transfer-encoding")
            continue;
        out += it.key() + ": " + it.value() + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

bool asksToClose(const HttpResponse& response) {
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
        if (it.key().toLower() == "connection" && hasToken(it.value(), "close"))
            return true;
    return false;
}

// `method` may be "*" for any method. `path` is compared exactly with the decoded request path,
// without the query.
struct Route {
    QString method;
    QString path;
    HttpHandler handler;
};

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    // Lower-cases the name because parseHead() stored the keys that way. A missing header gives an
    // empty array.
    return headers.value(name.toLower());
}

QJsonObject RecordedRequest::jsonBody() const {
    // A body that is not valid JSON, or whose top level is not an object, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

HttpResponse HttpResponse::json(int status, const QJsonObject& body) {
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::json(int status, const QJsonArray& body) {
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The bytes are sent unchecked, so a test can also answer with malformed JSON.
HttpResponse HttpResponse::json(int status, const QByteArray& body) {
    HttpResponse response;
    response.status = status;
    response.headers.insert("Content-Type", "application/json");
    response.body = body;
    return response;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body) {
    HttpResponse response;
    response.status = status;
    response.headers.insert("Content-Type", "text/plain; charset=utf-8");
    response.body = body;
    return response;
}

HttpResponse HttpResponse::hang() {
    // Nothing is written and the connection stays open, until the client disconnects or the server
    // shuts down.
    HttpResponse response;
    response.action = Action::Hang;
    return response;
}

HttpResponse HttpResponse::drop() {
    // Closes the connection without writing an answer.
    HttpResponse response;
    response.action = Action::Drop;
    return response;
}

HttpResponse HttpResponse::delayed(int ms) const {
    // Works on a copy, so a response kept by the test can be sent both with and without a delay.
    HttpResponse copy = *this;
    copy.delayMs = ms;
    return copy;
}

// Shared between the caller's thread and the server thread.
struct LoopbackHttpServer::State {
    // Guards both lists below. No handler may run while it is held, because a handler may call
    // route() or requests(), which lock it again.
    mutable std::mutex mutex;
    QList<Route> routes;
    QList<RecordedRequest> requests;

    HttpHandler handlerFor(const QString& method, const QString& path) const {
        std::lock_guard lock(mutex);
        // A "*" route is only remembered while the search goes on, so an exact method wins
        // whatever the order of registration. The handler is returned as a copy, which stays
        // usable if the route is replaced or removed meanwhile.
        const Route* any = nullptr;
        for (const Route& route : routes) {
            if (route.path != path)
                continue;
            if (route.method == method)
                return route.handler;
            if (route.method == QLatin1String("*"))
                any = &route;
        }
        return any ? any->handler : HttpHandler{};
    }
};

namespace {

// One client connection: parses requests in order, answers one at a time.
class Connection : public QObject {
public:
    using Dispatch = std::function<HttpResponse(RecordedRequest)>;

    Connection(QTcpSocket* socket, Dispatch dispatch)
        : m_socket(socket), m_dispatch(std::move(dispatch)) {
        // Takes the socket over from the listening server, so deleting that server leaves it alone
        // and deleting the connection deletes it.
        m_socket->setParent(this);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            process();
        });
    }

    QTcpSocket* socket() const { return m_socket; }

private:
    // Runs on new data and again after a delayed answer. It loops because one read may hold
    // several requests, and stops while an answer is pending so that answers keep the order of the
    // requests.
    void process() {
        while (!m_waiting && !m_hung && !m_closing) {
            if (!m_head) {
                // Empty lines before a request line are skipped; otherwise they would be taken for
                // a broken request line.
                while (m_buffer.startsWith("\r\n"))
                    m_buffer.remove(0, 2);
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (m_buffer.size() > maxHeadSize)
                        badRequest();
                    return;
                }
                // The head is kept in m_head while the body is still arriving, so later reads go
                // straight on to the body.
                m_head = parseHead(m_buffer.left(end));
                m_buffer.remove(0, end + 4);
                m_continueSent = false;
                if (!m_head) {
                    badRequest();
                    return;
                }
            }

            QByteArray body;
            qsizetype consumed = 0;
            Parse parse = Parse::Done;
            const QMap<QByteArray, QByteArray>& headers = m_head->headers;
            // Chunked coding is checked first, so a Content-Length sent along with it is ignored.
            // With neither header the body is empty and the request is complete at once.
            if (hasToken(headers.value("transfer-encoding"), "chunked")) {
                parse = parseChunked(m_buffer, body, consumed);
            } else if (headers.contains("content-length")) {
                bool ok = false;
                const qlonglong length = headers.value("content-length").toLongLong(&ok);
                // Joined duplicates such as "5, 5" do not parse as a number and are refused here.
                if (!ok || length < 0)
                    parse = Parse::Bad;
                else if (m_buffer.size() < length)
                    parse = Parse::NeedMore;
                else
                    body = m_buffer.left(consumed = length);
            }
            if (parse == Parse::Bad) {
                badRequest();
                return;
            }
            if (parse == Parse::NeedMore) {
                // The client is holding its body back until it is told to go on. The flag keeps
                // this to one interim answer per request, though several reads may end up here; a
                // body that is already complete gets none.
                if (!m_continueSent && hasToken(headers.value("expect"), "100-continue")) {
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                    m_continueSent = true;
                }
                return;
            }
            // Only this request's bytes are removed; what follows belongs to the next one and is
            // parsed in the next round.
            m_buffer.remove(0, consumed);
            // m_head is emptied before the handler runs, so the next round starts with a fresh
            // head.
            const RequestHead head = *std::exchange(m_head, std::nullopt);
            dispatch(head, std::move(body));
        }
    }

    void dispatch(const RequestHead& head, QByteArray body) {
        const QByteArray connection = head.headers.value("connection");
        // HTTP/1.0 closes unless the client asks to keep the connection, while HTTP/1.1 keeps it
        // unless the client asks to close.
        const bool keepAlive = head.version == "HTTP/1.0" ? hasToken(connection, "keep-alive")
                                                          : !hasToken(connection, "close");
        // A target that is only a path gets a placeholder origin so that QUrl can parse it; an
        // absolute target is parsed as it is.
        const QUrl target = head.target.startsWith('/')
                                ? QUrl::fromEncoded("http://127.0.0.1" + head.target)
                                : QUrl::fromEncoded(head.target);
        RecordedRequest request;
        request.method = QString::fromLatin1(head.method);
        // Decoded, so "/a%20b?x=1" is matched against the route path "/a b", with x=1 kept apart
        // in `query`.
        request.path = target.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(target);
        request.headers = head.headers;
        request.body = std::move(body);
        // Equal ports on two requests are a sign that the client reused its connection.
        request.clientPort = m_socket->peerPort();
        request.receivedAt = QDateTime::currentDateTimeUtc();

        // The handler runs right here on the server thread, so a slow one holds up the other
        // connections too. A delayed response does not, since its wait is a timer.
        const HttpResponse response = m_dispatch(std::move(request));
        if (response.action == HttpResponse::Action::Hang) {
            // A hung connection parses nothing more: later requests on it stay in the buffer and
            // are not recorded.
            m_hung = true;
            return;
        }
        const bool close = !keepAlive || asksToClose(response);
        if (response.delayMs <= 0) {
            answer(response, close);
            return;
        }
        m_waiting = true;
        // `this` is the timer's context, so the callback is cancelled if the connection is
        // destroyed first. process() then picks up requests that arrived during the delay.
        QTimer::singleShot(response.delayMs, Qt::PreciseTimer, this, [this, response, close] {
            m_waiting = false;
            answer(response, close);
            process();
        });
    }

    void answer(const HttpResponse& response, bool close) {
        if (response.action == HttpResponse::Action::Drop) {
            // Set before the abort, which can emit disconnected at once; process() must find the
            // connection closed when control returns to it.
            m_closing = true;
            m_socket->abort();
            return;
        }
        m_socket->write(serialise(response, close));
        if (close) {
            m_closing = true;
            // Closes only after the bytes still queued have been written, so the client gets the
            // whole answer.
            m_socket->disconnectFromHost();
        }
    }

    void badRequest() { answer(HttpResponse::text(400, "malformed request\n"), true); }

    QTcpSocket* m_socket;
    Dispatch m_dispatch;
    QByteArray m_buffer;
    std::optional<RequestHead> m_head;
    bool m_continueSent = false;
    bool m_waiting = false; // a delayed answer is pending; later requests wait in the buffer
    bool m_hung = false;
    bool m_closing = false;
};

} // namespace

// Lives on the server thread and owns the listening socket and the connections.
class LoopbackHttpServer::Worker : public QObject {
public:
    Worker(LoopbackHttpServer* owner, std::shared_ptr<State> state)
        : m_owner(owner), m_state(std::move(state)) {}

    // Returns the port in use, or 0 if listening failed. Asking for port 0 lets the system pick a
    // free one.
    quint16 listen(const TlsIdentity* tls, quint16 port) {
        if (tls) {
            auto* server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(tls->certificatePem, QSsl::Pem));
            // The key type must match generate(), which makes an elliptic-curve key.
            configuration.setPrivateKey(
                QSslKey(tls->privateKeyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
            // Concerns the client's side only: no certificate is demanded from clients.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            m_server = server;
            // Connections are pending once their handshake is done.
            QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, this,
                             [this] { accept(); });
        } else {
            m_server = new QTcpServer(this);
            QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        }
        if (!m_server->listen(QHostAddress::LocalHost, port))
            return 0;
        return m_server->serverPort();
    }

    void shutdown() {
        delete m_server;
        m_server = nullptr;
        // The set is emptied before the connections are deleted. Deleting an open socket emits
        // disconnected, and the handler for it in accept() must then find nothing to remove.
        const QSet<Connection*> connections = std::exchange(m_connections, {});
        qDeleteAll(connections);
    }

private:
    void accept() {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto* connection = new Connection(
                socket, [this](RecordedRequest request) { return handle(std::move(request)); });
            m_connections.insert(connection);
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
                // deleteLater() rather than delete, because the signal may come from inside the
                // connection's own answer().
                if (m_connections.remove(connection))
                    connection->deleteLater();
            });
        }
    }

    HttpResponse handle(RecordedRequest request) {
        const HttpHandler handler = m_state->handlerFor(request.method, request.path);
        {
            // Recorded before the handler runs and also when no route matches, so tests can see
            // unexpected requests. The lock ends before the signal and the handler.
            std::lock_guard lock(m_state->mutex);
            m_state->requests.append(request);
        }
        emit m_owner->requestReceived();
        if (!handler)
            return HttpResponse::text(404, "no route for " + request.method.toUtf8() + ' ' +
                                               request.path.toUtf8() + '\n');
        // An exception must not travel up into the Qt event loop, so it becomes a 500 that the
        // test can read in the answer.
        try {
            return handler(request);
        } catch (const std::exception& error) {
            return HttpResponse::text(500, QByteArray("handler threw: ") + error.what() + '\n');
        } catch (...) {
            return HttpResponse::text(500, "handler threw\n");
        }
    }

    LoopbackHttpServer* m_owner;
    std::shared_ptr<State> m_state;
    QTcpServer* m_server = nullptr;
    QSet<Connection*> m_connections;
};

// Needs the openssl program on the PATH and throws if it fails. The file names are fixed, so a
// second call with the same folder replaces the first pair; the result itself holds the PEM bytes,
// not the paths.
TlsIdentity TlsIdentity::generate(const QString& folder) {
    const QString key = QDir(folder).filePath(QStringLiteral("loopback-key.pem"));
    const QString certificate = QDir(folder).filePath(QStringLiteral("loopback-cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        throw std::runtime_error("TlsIdentity: openssl req failed: " +
                                 openssl.readAllStandardError().toStdString());
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("TlsIdentity: cannot read what openssl wrote");
    return {certificateFile.readAll(), keyFile.readAll()};
}

// Changes the process-wide default, and the change stays until the default is set again. Call it
// before creating the clients that should accept the certificate.
void TlsIdentity::trustByDefault() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

LoopbackHttpServer::LoopbackHttpServer(quint16 port)
    : m_state(std::make_shared<State>()), m_thread(std::make_unique<QThread>()) {
    start(nullptr, port);
}

LoopbackHttpServer::LoopbackHttpServer(const TlsIdentity& tls)
    : m_state(std::make_shared<State>()), m_thread(std::make_unique<QThread>()), m_tls(true) {
    start(&tls, 0);
}

void LoopbackHttpServer::start(const TlsIdentity* tls, quint16 port) {
    m_thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
    // Created without a parent, because an object with a parent cannot be moved to another thread.
    m_worker = new Worker(this, m_state);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    // Blocks until listening has succeeded or failed, so m_port is set for the caller and `tls` is
    // still valid while the worker reads it.
    QMetaObject::invokeMethod(
        m_worker, [this, tls, port] { m_port = m_worker->listen(tls, port); },
        Qt::BlockingQueuedConnection);
    // The destructor does not run when a constructor throws, so the same teardown is done here
    // before the exception.
    if (m_port == 0) {
        QMetaObject::invokeMethod(
            m_worker, [this] { m_worker->shutdown(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_worker;
        throw std::runtime_error("LoopbackHttpServer: cannot listen on 127.0.0.1");
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The sockets belong to the server thread and must be deleted there, before its event loop
    // ends. Destroying the server from a handler would deadlock, as the blocking call would wait
    // for its own thread.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The thread has ended and the worker holds no sockets any more.
    delete m_worker;
}

QUrl LoopbackHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port));
}

QUrl LoopbackHttpServer::url(const QString& path) const {
    // "/v1/x" and "v1/x" give the same address, because the base ends in a slash.
    return baseUrl().resolved(QUrl(path));
}

quint16 LoopbackHttpServer::port() const {
    return m_port;
}

// Registering the same method and path again replaces the handler. A call already running keeps
// the copy it was given.
void LoopbackHttpServer::route(const QString& method, const QString& path, HttpHandler handler) {
    std::lock_guard lock(m_state->mutex);
    for (Route& existing : m_state->routes) {
        if (existing.method == method && existing.path == path) {
            existing.handler = std::move(handler);
            return;
        }
    }
    m_state->routes.append({method, path, std::move(handler)});
}

void LoopbackHttpServer::setResponseSequence(const QString& method, const QString& path,
                                             QList<HttpResponse> responses) {
    if (responses.isEmpty())
        throw std::invalid_argument("LoopbackHttpServer: empty response sequence");
    // Handlers run only on the server thread, one at a time.
    auto next = std::make_shared<qsizetype>(0);
    route(method, path,
          [responses = std::move(responses), next](const RecordedRequest&) -> HttpResponse {
              // The last response repeats: with two responses, four requests get indexes 0, 1, 1,
              // 1.
              const qsizetype index = std::min(*next, responses.size() - 1);
              ++*next;
              return responses[index];
          });
}

void LoopbackHttpServer::removeRoute(const QString& method, const QString& path) {
    // Both parts must match exactly, so removing "GET" leaves a "*" route for the same path in
    // place.
    std::lock_guard lock(m_state->mutex);
    m_state->routes.removeIf(
        [&](const Route& route) { return route.method == method && route.path == path; });
}

QList<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QList<RecordedRequest> LoopbackHttpServer::requests(const QString& path) const {
    std::lock_guard lock(m_state->mutex);
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_state->requests)
        if (request.path == path)
            matching.append(request);
    return matching;
}

int LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->requests.size());
}

int LoopbackHttpServer::requestCount(const QString& path) const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(
        std::count_if(m_state->requests.cbegin(), m_state->requests.cend(),
                      [&](const RecordedRequest& r) { return r.path == path; }));
}

// Counts from the last clear(), so earlier requests are included. True means the requests were
// recorded; their answers may still be on the way.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected before the count is read, so a request arriving in between still wakes the loop.
    QObject::connect(this, &LoopbackHttpServer::requestReceived, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    limit.start(timeoutMs);
    // Any request wakes the loop, so the count is checked again each time; a fired timer is no
    // longer active and ends the wait. Queued delivery matters, since a quit() before exec() would
    // have no effect.
    while (requestCount() < count && limit.isActive())
        loop.exec();
    return requestCount() >= count;
}

void LoopbackHttpServer::clear() {
    std::lock_guard lock(m_state->mutex);
    // Routes stay, and a response sequence goes on from where it was.
    m_state->requests.clear();
}

} // namespace voxlet::test
