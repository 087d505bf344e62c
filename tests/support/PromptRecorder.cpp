/*
 * Builds a shell command that records raw terminal input, and reads the recording back.
 */
#include "support/PromptRecorder.h"

#include <QFile>

namespace voxlet::test {

QStringList promptRecorder(const QString& file) {
    // The path arrives as $0, so it needs no escaping inside the script.
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -isig -iexten -ixon min 1 time 0 && "
                           "printf 'notes> ' && exec cat > \"$0\""),
            file};
}

QByteArray promptReceived(const QString& file) {
    QFile input(file);
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
}

} // namespace voxlet::test
