#include "platform/credentials/CredentialStore.h"

#include "platform/BundleInfo.h"
#include "platform/Log.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace voxlet::platform {

namespace {

const OsLogger& log() {
    static const OsLogger logger(
        BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet")),
        QStringLiteral("CredentialStore"));
    return logger;
}

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J> JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for its one finished signal, which may come during start().
QCoro::Task<QKeychain::Error> run(QKeychain::Job* job) {
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

class SecretServiceCredentialStore final : public CredentialStore {
public:
    QCoro::Task<CredentialRead> read(QString service, QString key) override {
        const auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
        const auto error = co_await run(job.get());
        if (error == QKeychain::NoError)
            co_return CredentialRead::foundData(job->binaryData());
        if (error == QKeychain::EntryNotFound)
            co_return CredentialRead::notFound();
        log().error("Credential read failed: {} {}", logPublic(static_cast<int>(error)),
                    logPublic(job->errorString()));
        co_return CredentialRead::failed();
    }

    QCoro::Task<bool> write(QString service, QString key, QByteArray data) override {
        const auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
        job->setBinaryData(data);
        const auto error = co_await run(job.get());
        if (error == QKeychain::NoError)
            co_return true;
        log().error("Credential write failed: {} {}", logPublic(static_cast<int>(error)),
                    logPublic(job->errorString()));
        co_return false;
    }

    QCoro::Task<bool> remove(QString service, QString key) override {
        const auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
        const auto error = co_await run(job.get());
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
            co_return true;
        log().error("Credential removal failed: {} {}", logPublic(static_cast<int>(error)),
                    logPublic(job->errorString()));
        co_return false;
    }
};

} // namespace

std::shared_ptr<CredentialStore> CredentialStore::live() {
    static const auto store = std::make_shared<SecretServiceCredentialStore>();
    return store;
}

} // namespace voxlet::platform
