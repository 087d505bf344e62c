/*
 * Reads, writes and removes secrets through QtKeychain jobs and answers repeated reads from memory
 * while that memory is provably current. A read first catches up with the service's change
 * announcements, then uses the remembered answer or runs a job. Writes and removals mark their
 * item as changing before they first suspend and record the outcome when the job ends. The change
 * generation, the count of own changes and the count of writes in flight together decide whether a
 * result may be kept.
 */
#include "platform/credentials/CredentialStore.h"

#include "platform/BundleInfo.h"
#include "platform/Log.h"
#include "platform/credentials/SecretServiceChanges.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <map>
#include <memory>
#include <utility>

namespace voxlet::platform {

namespace {

const OsLogger& log() {
    static const OsLogger logger(
        BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet")),
        QStringLiteral("CredentialStore"));
    return logger;
}

struct JobDeleter {
    // The coroutine holding the job can be resumed from inside the job's own finished signal, so
    // the job must outlive that emission and is deleted from the event loop later.
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J> JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    // The caller still reads the error and the data after the job has finished, and JobPtr is its
    // owner. A job that deleted itself would leave both with a dangling pointer.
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
    // The flag tells whether the signal came while start() ran. Awaiting after that would wait for
    // a second signal that never comes.
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

// What the store last read or wrote, kept while the Secret Service announces no change. Before
// any answer from memory the store catches up with the service's announcements, so a change
// made by another process is seen on the next read.
struct CredentialMemory {
    using Id = std::pair<QString, QString>;

    QDBusConnection bus = QDBusConnection::sessionBus();
    std::unique_ptr<SecretServiceChanges> changes = std::make_unique<SecretServiceChanges>(bus);
    // A missing id means the answer is unknown and needs a job, while an entry with status
    // notFound is itself an answer.
    std::map<Id, CredentialRead> items;
    // The changes' generation `items` belongs to.
    quint64 generation = 0;
    // Grows whenever a write or removal starts, so a read that overlapped one keeps nothing.
    quint64 ownChanges = 0;
    // Counts per item, because several writes or removals of the same item can overlap. An id is
    // present only while its count is above zero.
    std::map<Id, int> writesInFlight;

    // True when `items` may answer: the watch works, the service answered and `items` was
    // dropped if anything changed.
    static QCoro::Task<bool> catchUp(std::shared_ptr<CredentialMemory> memory) {
        // Without a watch, changes by others would go unseen, so each read goes to the keychain
        // and keeps nothing.
        if (!memory->changes->isWatching())
            co_return false;
        const bool answered = co_await SecretServiceChanges::catchUp(memory->bus);
        // No answer means announcements may have been missed, so the items are dropped in that
        // case too. The generation is taken over at the same moment, so whatever is stored next
        // belongs to the new one.
        if (!answered || memory->changes->generation() != memory->generation) {
            memory->items.clear();
            memory->generation = memory->changes->generation();
        }
        co_return answered;
    }

    void startChange(const Id& id) {
        items.erase(id);
        ++ownChanges;
        ++writesInFlight[id];
    }
    void endChange(const Id& id, std::optional<CredentialRead> now) {
        // With two overlapping writes the count is 2. The first to end lowers it to 1 and keeps
        // nothing, since the other may still replace its value; the second lowers it to 0, the id
        // is erased and its value is kept. A failed change passes no value, so the next read asks
        // the store.
        if (--writesInFlight[id] == 0)
            writesInFlight.erase(id);
        if (now && !writesInFlight.contains(id))
            items[id] = std::move(*now);
        else
            items.erase(id);
    }
};

class SecretServiceCredentialStore final : public CredentialStore {
public:
    QCoro::Task<CredentialRead> read(QString service, QString key) override {
        // The coroutine holds its own reference, so the memory survives each suspension even if
        // the store object is destroyed meanwhile.
        const auto memory = m_memory;
        const CredentialMemory::Id id{service, key};
        const bool current = co_await CredentialMemory::catchUp(memory);
        // Looked up after the catch-up, because a write may have started while it was suspended.
        // During a write the old value is no longer right and the new one is not confirmed.
        const bool writing = memory->writesInFlight.contains(id);
        if (current && !writing) {
            if (const auto kept = memory->items.find(id); kept != memory->items.end()) {
                // A copy: co_return moves from what it is given.
                CredentialRead answer = kept->second;
                co_return answer;
            }
        }
        // Both counters are noted before the job starts and compared after it. If the generation
        // is 4 here and an announcement makes it 5 during the job, the result is still returned
        // but not remembered.
        const quint64 generation = memory->changes->generation();
        const quint64 ownChanges = memory->ownChanges;

        const auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
        const auto error = co_await run(job.get());
        CredentialRead result = CredentialRead::failed();
        if (error == QKeychain::NoError) {
            result = CredentialRead::foundData(job->binaryData());
        } else if (error == QKeychain::EntryNotFound) {
            result = CredentialRead::notFound();
        } else {
            log().error("Credential read failed: {} {}", logPublic(static_cast<int>(error)),
                        logPublic(job->errorString()));
        }
        const bool unchanged = generation == memory->changes->generation() &&
                               generation == memory->generation && ownChanges == memory->ownChanges;
        // Failures are left out, so a store that was locked is asked again on the next read.
        if (current && !writing && unchanged && result.status != CredentialRead::Status::failed)
            memory->items[id] = result;
        co_return result;
    }

    QCoro::Task<bool> write(QString service, QString key, QByteArray data) override {
        const auto memory = m_memory;
        const CredentialMemory::Id id{service, key};
        // Runs before the first suspension, so a read that is already under way sees ownChanges
        // differ and does not store the value from before the write.
        memory->startChange(id);
        const auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
        job->setBinaryData(data);
        const auto error = co_await run(job.get());
        const bool written = error == QKeychain::NoError;
        memory->endChange(id,
                          written ? std::optional(CredentialRead::foundData(data)) : std::nullopt);
        if (written)
            co_return true;
        log().error("Credential write failed: {} {}", logPublic(static_cast<int>(error)),
                    logPublic(job->errorString()));
        co_return false;
    }

    QCoro::Task<bool> remove(QString service, QString key) override {
        const auto memory = m_memory;
        const CredentialMemory::Id id{service, key};
        memory->startChange(id);
        const auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
        const auto error = co_await run(job.get());
        const bool removed = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        // A confirmed removal is remembered as notFound, which lets a later read answer without a
        // job.
        memory->endChange(id, removed ? std::optional(CredentialRead::notFound()) : std::nullopt);
        if (removed)
            co_return true;
        log().error("Credential removal failed: {} {}", logPublic(static_cast<int>(error)),
                    logPublic(job->errorString()));
        co_return false;
    }

private:
    std::shared_ptr<CredentialMemory> m_memory = std::make_shared<CredentialMemory>();
};

} // namespace

std::shared_ptr<CredentialStore> CredentialStore::live() {
    // One instance serves the whole process, so all callers share the same memory and see each
    // other's writes in it.
    static const auto store = std::make_shared<SecretServiceCredentialStore>();
    return store;
}

} // namespace voxlet::platform
