// Readies one whisper-server through the server manager, prints "ready <server pid>" and waits
// until it is killed: tests then check that the server goes with it.
//   local_server_host <whisper-server> <model> <port>
#include "local/LocalServerManager.h"

#include "platform/async/StartTask.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QCoro::Task<> ready(std::shared_ptr<voxlet::LocalServerManager> manager,
                    voxlet::LocalServerConfiguration configuration) {
    voxlet::LocalServerHold hold = co_await manager->ensureWhisperServer(configuration);
    std::printf(
        "ready %lld\n",
        static_cast<long long>(manager->processId(voxlet::LocalServerKind::whisper).value_or(0)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 1;
    const auto manager = std::make_shared<voxlet::LocalServerManager>();
    voxlet::LocalServerConfiguration configuration;
    configuration.taskLabel = QStringLiteral("Whisper Server");
    configuration.executablePath = args[1];
    configuration.modelPath = args[2];
    configuration.port = args[3].toUShort();
    voxlet::platform::startTask(ready(manager, configuration), QStringLiteral("ready"));
    return QCoreApplication::exec();
}
