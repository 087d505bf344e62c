#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace voxlet::test {

// The command of a terminal's prompt that writes every byte it is given to `file` as it arrives:
// no line editing, signals or literal-next, so a stray control character shows there. It prints
// "notes> " and creates the file once it waits.
QStringList promptRecorder(const QString& file);

// What the prompt writing to `file` has read so far.
QByteArray promptReceived(const QString& file);

} // namespace voxlet::test
