// Times ContextRedactor::redact on 4, 16 and 64 KiB of each adversarial shape: the time of
// each shape should grow with the text, about four times per step, never sixteen.
#include "context/ClaudeCodeSessions.h"
#include "context/ContextRedactor.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace voxlet;

int main() {
    struct Shape {
        const char* name;
        const char* unit;
    };
    const Shape shapes[] = {
        {"scheme run", "a.a."}, {"repeated scheme", "a://"}, {"query-less URLs", "a://a?"},
        {"jwt starts", "eyJ-"}, {"key run", "a-b."},         {"digits", "1 2 "},
        {"long token", "aB3/"}, {"words", "some text "},
    };
    std::printf("%-18s %10s %10s %10s\n", "shape", "4 KiB", "16 KiB", "64 KiB");
    for (const Shape& shape : shapes) {
        std::printf("%-18s", shape.name);
        for (const int kib : {4, 16, 64}) {
            const QString unit = QString::fromUtf8(shape.unit);
            const QString text = unit.repeated(kib * 1024 / unit.size());
            QElapsedTimer timer;
            timer.start();
            const QString out = ContextRedactor::redact(text);
            std::printf(" %8.2fms", timer.nsecsElapsed() / 1e6);
            if (out.isNull())
                return 1;
        }
        std::printf("\n");
    }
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
