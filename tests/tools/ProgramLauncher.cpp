// The program, started with a bundle description read from a JSON file in place of the one
// compiled into it (hosts at a test's loopback ports):
//   nuvolet_launcher BUNDLE.json [program arguments...]
// Everything else that runs is the shipped program's own code.
#include "platform/BundleInfo.h"
#include "shell/Program.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUNDLE.json [arguments...]\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the bundle description %s\n", argv[1]);
        return 2;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        std::fprintf(stderr, "the bundle description %s is not a JSON object\n", argv[1]);
        return 2;
    }
    voxlet::platform::BundleInfo::installMain(
        std::make_shared<voxlet::platform::StaticBundleInfo>(document.object()));

    // The program sees its own name and the arguments after the description.
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    int count = argc - 1;
    return voxlet::runProgram(count, arguments.data());
}
