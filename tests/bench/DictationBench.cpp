// Measures the dictation road from key-up to the pasteboard write: the real controller,
// recorder, realtime service and backend client against a loopback backend that answers at
// once, with the desktop played by fakes.
//
//   build/tests/bench/dictation-bench [--runs N]   (default 20)

#include "../dictation/DictationFixture.h"
#include "bench/Percentile.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace voxlet;
using namespace voxlet::test;

namespace {

class BenchRig final : public DictationFixture {
public:
    BenchRig() { dictationClock = platform::Clock::system(); }
    void TestBody() override {}

    // One dictation; the milliseconds from stopRecording to the pasteboard write, or -1.
    double run() {
        pasteboard->clearContents();
        engine->loadWav(speechFile());
        if (!controller->startRecording(false) || !engine->waitUntilPlayed(10000))
            return -1;
        const auto keyUp = std::chrono::steady_clock::now();
        controller->stopRecording();
        const auto limit = keyUp + std::chrono::seconds(10);
        while (pasteboard->string().isEmpty() && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const auto written = std::chrono::steady_clock::now();
        if (pasteboard->string().isEmpty() || !waitForIdle())
            return -1;
        return std::chrono::duration<double, std::milli>(written - keyUp).count();
    }

    using DictationFixture::makeController;
    using DictationFixture::primary;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());

    BenchRig rig;
    rig.makeController();
    std::vector<double> totals;
    for (int i = 0; i < runs; ++i) {
        const double ms = rig.run();
        if (ms < 0) {
            std::fprintf(stderr, "run %d did not deliver its text\n", i + 1);
            return 1;
        }
        totals.push_back(ms);
        // Telemetry goes up after the insertion; let it land before the next run.
        waitUntil([&] { return rig.primary.requests(telemetryPath).size() >= i + 1; }, 2000);
    }

    // The wait shares from the traces' client timings, as the telemetry carried them.
    const char* keys[] = {"input_wait_ms", "start_wait_ms", "drain_wait_ms", "complete_ms",
                          "insert_ms"};
    std::printf("dictation-bench: %d runs, stopRecording to pasteboard write\n", runs);
    std::printf("  median %.1f ms   p90 %.1f ms   max %.1f ms\n", percentile(totals, 0.5),
                percentile(totals, 0.9), *std::max_element(totals.begin(), totals.end()));
    const auto telemetry = rig.primary.requests(telemetryPath);
    std::printf("  wait shares (median of %lld traces):\n", qlonglong(telemetry.size()));
    for (const char* key : keys) {
        std::vector<double> values;
        for (const RecordedRequest& request : telemetry) {
            const QJsonObject timings =
                QJsonDocument::fromJson(request.body).object().value("client_timings").toObject();
            if (timings.contains(QLatin1String(key)))
                values.push_back(timings.value(QLatin1String(key)).toDouble());
        }
        std::printf("    %-14s %6.1f ms\n", key, percentile(values, 0.5));
    }
    return 0;
}
