#include "platform/network/DownloadTask.h"

#include "platform/network/URLError.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxlet;
using platform::URLError;

namespace {

class DownloadTaskTest : public ::testing::Test {
protected:
    DownloadTaskTest() {
        server.route("GET", "/big.bin", [this](const test::RecordedRequest&) {
            return test::HttpResponse::text(200, body);
        });
    }
    QCoro::Task<platform::DownloadedFile> download(const QString& path,
                                                   std::optional<qint64> maxBytes = {},
                                                   platform::CancellationToken token = {}) {
        platform::URLRequest request;
        request.url = server.url(path);
        request.timeout = std::chrono::seconds(5);
        return platform::downloadTask(session, request, destination, token, maxBytes);
    }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QByteArray body = QByteArray(3 * 1024 * 1024, 'v') + "end";
    QTemporaryDir dir;
    QString destination = dir.filePath("model.bin");
    test::LoopbackHttpServer server;
    platform::NetworkSession session = platform::makeNetworkSession();
};

TEST_F(DownloadTaskTest, StreamsTheBodyIntoAHiddenFileBesideTheDestination) {
    const platform::DownloadedFile file = test::runTask(download("/big.bin"), 10000);
    EXPECT_EQ(file.response.statusCode, 200);
    EXPECT_TRUE(QFileInfo(file.path).fileName().startsWith(".model.bin."));
    EXPECT_EQ(QFileInfo(file.path).absolutePath(), dir.path());
    QFile written(file.path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), body);
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(DownloadTaskTest, AnErrorStatusIsAnAnswer) {
    const platform::DownloadedFile file = test::runTask(download("/nothing"), 10000);
    EXPECT_EQ(file.response.statusCode, 404);
    QFile::remove(file.path);
}

TEST_F(DownloadTaskTest, ABodyOverTheLimitOrACancelLeavesNothing) {
    try {
        test::runTask(download("/big.bin", 1024 * 1024), 10000);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_TRUE(error.localizedDescription().contains("larger than 1048576 bytes"));
        EXPECT_EQ(error.code(), URLError::Code::dataLengthExceedsMaximum);
    }
    EXPECT_EQ(files(), QStringList());

    server.route("GET", "/slow.bin",
                 [](const test::RecordedRequest&) { return test::HttpResponse::hang(); });
    platform::CancellationToken token;
    auto task = download("/slow.bin", std::nullopt, token);
    server.waitForRequests(2);
    token.cancel();
    try {
        test::runTask(std::move(task), 10000);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cancelled);
    }
    EXPECT_EQ(files(), QStringList());
}

} // namespace
