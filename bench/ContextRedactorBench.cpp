// Times ContextRedactor::redact on 4, 16 and 64 KiB of each adversarial shape, best of five
// runs: the time of each shape should grow with the text, about four times per step, never
// sixteen, and 64 KiB of any shape should stay within three times 64 KiB of prose (the last
// column, with prose timed beside each shape).
#include "context/ClaudeCodeSessions.h"
#include "context/ContextRedactor.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace voxlet;

namespace {

struct Shape {
    const char* name;
    const char* unit;
    const char* head = "";
};

// `head` once, then `unit` repeated up to `kib` KiB.
QString textOf(const Shape& shape, int kib) {
    const QString head = QString::fromUtf8(shape.head);
    const QString unit = QString::fromUtf8(shape.unit);
    return head + unit.repeated((kib * 1024 - head.size()) / unit.size());
}

// One run of the redactor over `text`, in milliseconds.
double timeOf(const QString& text) {
    QElapsedTimer timer;
    timer.start();
    const QString out = ContextRedactor::redact(text);
    if (out.isNull())
        std::abort();
    return timer.nsecsElapsed() / 1e6;
}

// The best of five runs (one when it takes over a second), each after a run over `baseline`
// when one is given, whose best time goes to `baselineBest`: measured side by side, the two
// meet the same load on a shared machine.
double bestOf(const QString& text, const QString* baseline = nullptr,
              double* baselineBest = nullptr) {
    double best = 0;
    for (int run = 0; run < 5 && (run == 0 || best < 1000); ++run) {
        if (baseline) {
            const double base = timeOf(*baseline);
            *baselineBest = run == 0 ? base : std::min(*baselineBest, base);
        }
        const double elapsed = timeOf(text);
        best = run == 0 ? elapsed : std::min(best, elapsed);
    }
    return best;
}

} // namespace

int main() {
    const Shape prose{"prose",
                      "Thanks for the notes from Tuesday; I will send the draft to the team "
                      "before the review, and we can talk about the open points then. "};
    const Shape shapes[] = {
        {"scheme run", "a.a."},
        {"repeated scheme", "a://"},
        {"query-less URLs", "a://a?"},
        {"jwt starts", "eyJ-"},
        {"key run", "a-b."},
        {"digits", "1 2 "},
        {"long token", "aB3/"},
        {"words", "some text "},
        {"tokentoken", "token"},
        {"passwordpassword", "password"},
        {"key labels", "PRIVATE KEY ", "-----BEGIN "},
        {"end labels", "PRIVATE KEY ", "-----BEGIN PRIVATE KEY-----\n-----END "},
        {"marks in keys", "x-\u0301key"},
        {"pass keys", "a_pass"},
        {"passphrases", "passphrase"},
        {"flags", "--password-"},
        {"mysql words", "mysql -u "},
        {"docker logins", "docker login "},
        {"curl users", "curl -u a"},
        {"netrc words", "machine a login "},
        {"sql users", "ALTER USER "},
        {"auth keys", "\"Authorization\""},
        {"codes first", "123456 is your "},
        {"use codes", "use 1234 "},
        {"code lines", "code\n"},
        {"url passwords", "a://a:"},
        {"url at signs", "a://a@"},
    };
    std::printf("%-18s %10s %10s %10s %8s\n", "shape", "4 KiB", "16 KiB", "64 KiB", "x prose");
    const QString prose64 = textOf(prose, 64);
    const auto row = [&prose64](const Shape& shape) {
        std::printf("%-18s", shape.name);
        std::printf(" %8.2fms", bestOf(textOf(shape, 4)));
        std::printf(" %8.2fms", bestOf(textOf(shape, 16)));
        double proseBest = 0;
        const double last = bestOf(textOf(shape, 64), &prose64, &proseBest);
        std::printf(" %8.2fms %8.2f\n", last, last / proseBest);
    };
    row(prose);
    for (const Shape& shape : shapes)
        row(shape);
    // The file-name pattern of the code terms over a long hyphenated run.
    std::printf("%-18s", "code terms a-a-");
    for (const int kib : {4, 16, 64}) {
        const QString text = QStringLiteral("a-").repeated(kib * 512);
        QElapsedTimer timer;
        timer.start();
        const QStringList terms = extractCodeTerms(text, 60);
        std::printf(" %8.2fms", timer.nsecsElapsed() / 1e6);
        if (terms.size() > 60)
            return 1;
    }
    std::printf("\n");
    return 0;
}
