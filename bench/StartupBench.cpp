// Time from spawning the program's shell to the end of its start-up sequence, signed out, on
// the offscreen platform with a fresh home each run. Usage: startup_bench <shell_probe> [runs]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <shell_probe> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        probe.start(QString::fromLocal8Bit(argv[1]), {"--startup"});
        QByteArray output;
        while (!output.contains("probe: startup finished") && probe.waitForReadyRead(20000))
            output += probe.readAll();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        probe.waitForFinished(10000);
        if (!output.contains("probe: startup finished")) {
            std::fprintf(stderr, "run %d: no end of start-up\n%s\n", run, output.constData());
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("spawn to end of start-up, signed out, %d runs: best %.1f ms, median %.1f ms\n",
                runs, times.front(), times[times.size() / 2]);
    return 0;
}
