#pragma once

#include <QObject>

class QSocketNotifier;

namespace voxlet::platform {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread, so the program can leave its
// event loop and end cleanly. One instance per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace voxlet::platform
