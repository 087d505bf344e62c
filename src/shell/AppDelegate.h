#pragma once

#include "platform/async/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace voxlet {

class AuthManager;
namespace platform {
class SingleInstance;
}

// The process's shell: keeps one running copy, owns the long-lived objects and turns the
// platform's events into calls on them.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // `arguments` are the program's own (the first is the program).
    explicit AppDelegate(QStringList arguments, QObject* parent = nullptr);
    ~AppDelegate() override;

    // False when another copy runs (it was handed this launch's URL or "activate"): the caller
    // ends with status 0.
    bool applicationDidFinishLaunching();

    // The termination steps; `finished` is emitted once they are done.
    void applicationWillTerminate();

    // A "voxlet" URL this program was given, or none.
    static std::optional<QUrl> callbackURL(const QStringList& arguments);

    AuthManager& authManager() { return *m_authManager; }

signals:
    void terminationFinished();

private:
    bool checkSingleInstance();
    void handleURL(const QUrl& url);
    static QCoro::Task<> stopLocalServers(QPointer<AppDelegate> self);

    QStringList m_arguments;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<AuthManager> m_authManager;
    bool m_terminating = false;
};

} // namespace voxlet
