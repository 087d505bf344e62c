/*
 * Checks where LocalProcessingFactory takes a model file from and what it leaves on disk: a file
 * already in the models folder, then a copy from the bundle, then a download. The fixture points
 * one factory at a test folder and a loopback HTTP server, and each test sets up files or routes
 * before it runs the task returned by an ensure call. Results are read back through the server's
 * request count, the listing of the models folder and the kind of error thrown. The last test
 * builds a second factory whose build flags keep it closed.
 */
#include "local/LocalProcessingFactory.h"

#include "LocalTestSupport.h"
#include "app/PreferencesManager.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace voxlet;
using E = LocalProcessingError;

namespace {

// The environment takes plain pointers to the folder's bundle and to catalog, so both are declared
// before factory. Members are destroyed in reverse order, which keeps the pointers valid for as
// long as the factory lives.
class LocalModelFilesTest : public ::testing::Test {
protected:
    LocalModelFilesTest() {
        LocalProcessingEnvironment environment;
        // The flags go by position. This set lets the factory work; AClosedGateTouchesNothing sets
        // the second flag to true and expects every call to throw.
        environment.build = {false, false, true};
        environment.bundle = &folder.bundle();
        environment.modelsDirectory = folder.modelsPath();
        environment.catalog = &catalog;
        environment.servers = std::make_shared<LocalServerManager>();
        environment.temporaryFolder = folder.workFolder();
        environment.session = platform::makeNetworkSession();
        // Short enough that the route that never answers fails quickly, yet longer than the 300 ms
        // delay of /slow.bin, which has to succeed.
        environment.downloadTimeout = std::chrono::milliseconds(500);
        factory = std::make_unique<LocalProcessingFactory>(environment);
    }

    // Only the path, the URL and the checksum vary between tests. They are the fourth, fifth and
    // eighth values of the descriptor, so the two nullopt values between them must stay in place.
    // Without a URL the model has no download source.
    LocalModelDescriptor entry(const QString& relativePath, std::optional<QUrl> url = {},
                               std::optional<QString> sha256 = {}) const {
        return {"test", "Test", "", relativePath, url, std::nullopt, std::nullopt, sha256};
    }
    QString destination(const QString& relativePath) const {
        return folder.modelsPath() + u'/' + relativePath;
    }
    // Every file in the models folder, work files included.
    QStringList modelFiles() const {
        QStringList files;
        // Hidden files are included so that a leftover whose name starts with a dot would also
        // show up in the comparisons.
        QDirIterator it(folder.modelsPath(), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder.modelsPath()).relativeFilePath(it.next()));
        // QDirIterator gives no fixed order, and the tests compare against literal lists.
        files.sort();
        return files;
    }
    // The digest comes out in lower-case hex, because that is what toHex produces.
    static QString sha256(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    test::LocalRuntimeFolder folder;
    ActiveLocalModelCatalog catalog{std::make_shared<test::InMemoryUserDefaults>(),
                                    ModelHostSettings{}};
    std::unique_ptr<LocalProcessingFactory> factory;
    test::LoopbackHttpServer server;
};

// The entry does carry a URL, so a request count of zero shows that the file on disk ended the
// search, not the lack of a source.
TEST_F(LocalModelFilesTest, AnExistingFileCountsAsPresent) {
    test::writeScript(destination("whisper/a.bin"));
    test::runTask(
        factory->ensureModelFile(entry("whisper/a.bin", server.url("/a.bin")), "Local Whisper"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LocalModelFilesTest, ACopyFromTheBundleWinsOverADownload) {
    // The bundle keeps its models under models/ in the runtimes folder, with the same relative
    // path as in the models folder.
    const QString shipped = folder.runtimesPath() + "/models/whisper/a.bin";
    QDir().mkpath(QFileInfo(shipped).absolutePath());
    test::writeScript(shipped, {{"shipped", true}});
    // A leftover from an earlier copy must neither become the model nor stay behind. Its "stale"
    // key tells it apart from the shipped file, and the listing at the end would reveal it if it
    // survived.
    test::writeScript(destination("whisper/a.bin.copying"), {{"stale", true}});
    test::runTask(
        factory->ensureModelFile(entry("whisper/a.bin", server.url("/a.bin")), "Local Whisper"));
    EXPECT_EQ(server.requestCount(), 0);
    QFile copied(destination("whisper/a.bin"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll().contains("shipped"));
    EXPECT_EQ(modelFiles(), QStringList({"whisper/a.bin"}));
}

// With no URL and nothing in the bundle, the label decides the wording of the reason, and the
// preview field holds the destination path instead of any output.
TEST_F(LocalModelFilesTest, AModelWithoutSourceNamesItsKind) {
    const std::pair<QString, QString> cases[] = {
        {"Local Whisper", "Whisper model file not found and no download URL is configured."},
        {"Local LLM", "Selected LLM model cannot be downloaded in-app. Choose another model or add "
                      "the file manually."}};
    for (const auto& [label, reason] : cases) {
        const E error = test::localErrorOf(factory->ensureModelFile(entry("m/x.bin"), label));
        // The expected value is wrapped in E::Case so that both sides have the same variant type
        // and the comparison covers the alternative as well as its fields.
        EXPECT_EQ(error.kind(), E::Case(E::InvalidResponse{label, reason, destination("m/x.bin")}));
    }
}

TEST_F(LocalModelFilesTest, DownloadsVerifyAndInstall) {
    server.route("GET", "/abc.bin",
                 [](const test::RecordedRequest&) { return test::HttpResponse::text(200, "abc"); });
    // An old partial download under the final name plus .download must be replaced. If new bytes
    // were appended to it, the checksum would not match.
    test::writeScript(destination("w/good.bin.download"), {{"stale", true}});
    // The digest is passed in upper case, so the install succeeds only if the comparison ignores
    // the case of the hex digits.
    test::runTask(factory->ensureModelFile(
        entry("w/good.bin", server.url("/abc.bin"), sha256("abc").toUpper()), "Local Whisper"));
    QFile file(destination("w/good.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "abc");
    EXPECT_EQ(modelFiles(), QStringList({"w/good.bin"}));
}

// Every case uses the same destination, w/m.bin. A file left there by one case would count as
// present in the next, and the expected error would not come.
TEST_F(LocalModelFilesTest, FailedDownloadsLeaveNothing) {
    server.route("GET", "/abc.bin",
                 [](const test::RecordedRequest&) { return test::HttpResponse::text(200, "abc"); });
    server.route("GET", "/missing.bin", [](const test::RecordedRequest&) {
        return test::HttpResponse::text(404, "nope");
    });
    server.route("GET", "/stall.bin",
                 [](const test::RecordedRequest&) { return test::HttpResponse::hang(); });
    // A server that promises 100 bytes and closes after 3.
    QTcpServer shortServer;
    // Port 0 lets the system pick a free port, which is read back for the URL below.
    ASSERT_TRUE(shortServer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&shortServer, &QTcpServer::newConnection, &shortServer, [&shortServer] {
        QTcpSocket* socket = shortServer.nextPendingConnection();
        // The answer waits until the request has arrived. Reading it before closing matters, since
        // closing a socket with unread bytes can reset the connection instead of ending the body
        // early.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
            socket->flush();
            // disconnectFromHost first sends what is still waiting to be written, so the three
            // body bytes go out before the close.
            socket->disconnectFromHost();
        });
    });
    const QUrl shortUrl(
        QStringLiteral("http://127.0.0.1:%1/short.bin").arg(shortServer.serverPort()));

    // Transport errors end in text that depends on the network stack, so only the start of the
    // reason is compared.
    struct Case {
        QUrl url;
        std::optional<QString> sha256;
        QString reasonStart;
    };
    // The first case fails on content alone: the body is "abc" while the expected digest is that
    // of "abd". The other three fail on status, length and time.
    const Case cases[] = {
        {server.url("/abc.bin"), sha256("abd"),
         "Downloaded model does not match its published checksum, so it was discarded."},
        {server.url("/missing.bin"), std::nullopt, "Failed to download model (HTTP 404)."},
        {shortUrl, std::nullopt, "Failed to download model: "},
        {server.url("/stall.bin"), std::nullopt, "Failed to download model: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const E error = test::localErrorOf(
            factory->ensureModelFile(entry("w/m.bin", c.url, c.sha256), "Local Whisper"));
        const auto* invalid = std::get_if<E::InvalidResponse>(&error.kind());
        ASSERT_NE(invalid, nullptr);
        EXPECT_TRUE(invalid->reason.startsWith(c.reasonStart)) << invalid->reason.toStdString();
        // For a failed download the preview field carries the URL, unlike the case without a
        // source, where it carries the path.
        EXPECT_EQ(invalid->outputPreview, c.url.toString());
        EXPECT_EQ(modelFiles(), QStringList()) << modelFiles().join(u' ').toStdString();
    }
}

TEST_F(LocalModelFilesTest, TwoEnsuresOfOneFileShareOneDownload) {
    server.route("GET", "/slow.bin", [](const test::RecordedRequest&) {
        // The delay keeps the first download under way while the second call is made.
        return test::HttpResponse::text(200, "slow").delayed(300);
    });
    const LocalModelDescriptor model = entry("w/slow.bin", server.url("/slow.bin"));
    auto first = factory->ensureModelFile(model, "Local Whisper");
    auto second = factory->ensureModelFile(model, "Local Whisper");
    // The second task is waited for first, so it must be able to finish before anyone has waited
    // for the first one.
    test::runTask(std::move(second));
    test::runTask(std::move(first));
    EXPECT_EQ(server.requestCount("/slow.bin"), 1);
    EXPECT_EQ(modelFiles(), QStringList({"w/slow.bin"}));
}

// No preference is set, so the default selection has to lead to this path. The shipped copy serves
// as the source, which keeps the test off the network.
TEST_F(LocalModelFilesTest, TheSelectedModelGoesToItsCatalogPath) {
    PreferencesManager preferences(std::make_shared<test::InMemoryUserDefaults>(),
                                   BuildEnvironment{false, false, true});
    const QString shipped = folder.runtimesPath() + "/models/whisper/ggml-tiny-q8_0.bin";
    QDir().mkpath(QFileInfo(shipped).absolutePath());
    test::writeScript(shipped);
    test::runTask(factory->ensureWhisperModel(preferences));
    EXPECT_TRUE(QFileInfo::exists(destination("whisper/ggml-tiny-q8_0.bin")));
}

TEST_F(LocalModelFilesTest, AClosedGateTouchesNothing) {
    LocalProcessingEnvironment environment;
    environment.build = {false, true, true};
    environment.bundle = &folder.bundle();
    // Nothing creates this folder beforehand, so finding it at the end would mean that one of the
    // two calls got past the gate and began to prepare files.
    environment.modelsDirectory = folder.path("never-made");
    environment.catalog = &catalog;
    environment.servers = std::make_shared<LocalServerManager>();
    LocalProcessingFactory closed(environment);
    PreferencesManager preferences(std::make_shared<test::InMemoryUserDefaults>(),
                                   BuildEnvironment{false, true, true});
    EXPECT_THROW(test::runTask(closed.ensureWhisperModel(preferences)), LocalProcessingError);
    EXPECT_THROW(test::runTask(closed.makeService(preferences)), LocalProcessingError);
    EXPECT_FALSE(QFileInfo::exists(folder.path("never-made")));
}

} // namespace
