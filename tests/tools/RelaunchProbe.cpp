// The program with its local speech server running, relaunched the way an installed update
// relaunches it, then replaced the way the entry point replaces it:
//   relaunch_probe RUNTIMES MODEL PORT AFTER
// RUNTIMES is the bundle's runtimes folder. Once its whisper-server (MODEL, PORT) is ready the
// probe prints "probe: server <pid>" and requests the relaunch into AFTER.
#include "local/LocalServerManager.h"
#include "platform/BundleInfo.h"
#include "platform/async/StartTask.h"
#include "platform/update/Relaunch.h"
#include "shell/Program.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>
#include <exception>

using namespace voxlet;

namespace {

QCoro::Task<> serveThenRelaunch(LocalServerConfiguration configuration, QString after) {
    try {
        LocalServerHold hold =
            co_await LocalServerManager::shared()->ensureWhisperServer(configuration);
        std::printf(
            "probe: server %lld\n",
            static_cast<long long>(
                LocalServerManager::shared()->processId(LocalServerKind::whisper).value_or(0)));
    } catch (const std::exception& error) {
        std::printf("probe: server failed: %s\n", error.what());
        std::fflush(stdout);
        QCoreApplication::exit(1);
        co_return;
    }
    std::fflush(stdout);
    platform::requestRelaunch(after);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    platform::BundleInfo::installMain(std::make_shared<platform::StaticBundleInfo>(
        QJsonObject{{"CFBundleIdentifier", "dev.corvandi.voxlet"},
                    {"CFBundleShortVersionString", "1.0.0"},
                    {"CFBundleVersion", "1"},
                    {"VoxletRuntimesDir", QString::fromLocal8Bit(argv[1])}}));
    LocalServerConfiguration configuration;
    configuration.taskLabel = QStringLiteral("Whisper Server");
    configuration.executablePath =
        QString::fromLocal8Bit(argv[1]) + QStringLiteral("/whisper-server");
    configuration.modelPath = QString::fromLocal8Bit(argv[2]);
    configuration.port = quint16(QByteArray(argv[3]).toUShort());
    const QString after = QString::fromLocal8Bit(argv[4]);

    char* programArguments[] = {argv[0], nullptr};
    const int status = runProgram(1, programArguments, [configuration, after](AppDelegate&) {
        platform::startTask(serveThenRelaunch(configuration, after),
                            QStringLiteral("relaunch probe"));
    });
    // As the entry point.
    platform::execRequestedRelaunch();
    std::printf("probe: ended without a relaunch (status %d)\n", status);
    return 1;
}
