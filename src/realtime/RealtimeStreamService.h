#pragma once

#include "backend/APIClient.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/async/CancellationToken.h"
#include "platform/async/LockedState.h"
#include "platform/async/MainLoopTask.h"
#include "realtime/RealtimeRecords.h"
#include "realtime/StartConnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace voxlet {

// The client of the backend's realtime transcription endpoints (start, chunk, complete,
// cancel), keeping at most one pre-warmed session for the next dictation. Start, chunk and
// complete throw what the backend client throws and log no failure of their own; the cancel
// never throws and logs its failure. Cancelling their token cancels the HTTP request. Pre-warm,
// take and invalidate never fail and may be called from any thread; their state sits behind a
// lock that is never held while waiting, logging or starting a task. Session ids are private
// arguments in every log line. Held in a std::shared_ptr: its tasks hold it weakly.
class RealtimeStreamService : public std::enable_shared_from_this<RealtimeStreamService> {
public:
    using StartConnection = RealtimeSessionStart::StartConnection;
    using LanguageSource = std::function<QStringList()>;

    static constexpr std::chrono::milliseconds maxPreWarmAge{10000};
    static constexpr std::chrono::seconds requestTimeout{60};
    // The completion's only limit, on the whole exchange and the client's clock; it has no
    // inactivity limit. Strictly later than the 60-second processing limit a dictation puts on
    // its completion, so that limit, and never this one, ends a hung completion.
    static constexpr std::chrono::seconds completionTimeout{90};

    struct Dependencies {
        CloudProcessingConsentStore consent;
        std::shared_ptr<platform::Clock> clock = platform::Clock::system();
        // The user's preferred language identifiers, most preferred first; read anew at each
        // pre-warm.
        LanguageSource preferredLanguages = liveLanguages();
    };

    // The APIClient must outlive the service and every request it started.
    static std::shared_ptr<RealtimeStreamService> create(APIClient& apiClient);
    static std::shared_ptr<RealtimeStreamService> create(APIClient& apiClient, Dependencies deps);
    ~RealtimeStreamService();

    QCoro::Task<RealtimeStartResponse> startSession(std::optional<QString> language,
                                                    QStringList keyterms,
                                                    std::optional<QString> uiLanguage,
                                                    StartConnection connection,
                                                    platform::CancellationToken token = {});
    QCoro::Task<RealtimeChunkResponse> sendChunk(QString sessionId, QByteArray audio, qint64 seq,
                                                 platform::CancellationToken token = {});
    QCoro::Task<RealtimeCompleteResponse>
    completeSession(QString sessionId, std::optional<QByteArray> finalAudio,
                    std::optional<RealtimeCompleteRefineRequest> refine,
                    platform::CancellationToken token = {});
    // Ends once the backend answered or the request failed; a failure is logged at error level
    // as "Realtime session cancel failed: <id>: <description>" and never thrown.
    QCoro::Task<> cancelSession(QString sessionId, platform::CancellationToken token = {});

    // Opens a session ahead of time for `language` (none: automatic) and `keyterms`, with
    // consent version 6 only; returns at once.
    void preWarm(std::optional<QString> language, QStringList keyterms);
    // The stored session when it is at most 10 s old and was opened for the same language and
    // terms; a stored session is always consumed (a discarded one is cancelled on the backend).
    std::optional<RealtimeStartResponse>
    takePreWarmedSession(const std::optional<QString>& language, const QStringList& keyterms);
    // Cancels a running pre-warm and drops (and cancels on the backend) a stored session.
    void invalidatePreWarmedSession();
    // As invalidatePreWarmedSession, returning the backend cancel of the stored session (a
    // finished task when none was stored): awaiting it waits for that cancel. Never throws.
    QCoro::Task<> closePreWarmedSession();

    // The first identifier's language part, lower-cased, when it is 2 or 3 ASCII letters.
    static std::optional<QString> normalizedLanguageCode(const QStringList& identifiers);
    // QLocale::system().uiLanguages().
    static LanguageSource liveLanguages();

private:
    struct PreWarmedSession {
        RealtimeStartResponse response;
        std::optional<QString> language;
        QStringList keyterms;
        QDateTime createdAt;                  // wall clock, when stored
        std::chrono::nanoseconds storedAtAge; // monotonic clock, when stored: judges the age
    };
    struct PreWarmState {
        std::optional<PreWarmedSession> session;
        std::optional<platform::TaskHandle> task;
    };

    RealtimeStreamService(APIClient& apiClient, Dependencies deps);

    static QCoro::Task<> runPreWarm(std::weak_ptr<RealtimeStreamService> weak,
                                    std::optional<QString> language, QStringList keyterms,
                                    platform::CancellationToken token);
    void startBackgroundCancel(const QString& sessionId);
    // Cancels a running pre-warm and takes the stored session's id out.
    std::optional<QString> takeForInvalidation();
    // Stores the session of the pre-warm that owns `token`, when that pre-warm is still the
    // current one and not cancelled; false (nothing stored) otherwise.
    bool storePreWarmedSession(const RealtimeStartResponse& response,
                               const std::optional<QString>& language, const QStringList& keyterms,
                               const platform::CancellationToken& token);
    void discard(const PreWarmedSession& session, const QString& message);

    APIClient& m_apiClient;
    Dependencies m_deps;
    platform::LockedState<PreWarmState> m_state;
};

} // namespace voxlet
