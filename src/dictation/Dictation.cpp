#include "dictation/Dictation.h"

#include "app/Log.h"
#include "app/Text.h"
#include "dictation/DictationAppState.h"
#include "dictation/VoiceConfidence.h"
#include "platform/Clock.h"
#include "platform/async/StartTask.h"

#include <QFile>

namespace voxlet {

using namespace std::chrono_literals;

QString name(Dictation::End end) {
    switch (end) {
    case Dictation::End::delivered:
        return QStringLiteral("delivered");
    case Dictation::End::failed:
        return QStringLiteral("failed");
    case Dictation::End::timedOut:
        return QStringLiteral("timed out");
    case Dictation::End::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

Dictation::Dictation(std::shared_ptr<DictationPipeline> pipeline, QUuid id)
    : m_pipeline(std::move(pipeline)), m_id(id) {}

Dictation::~Dictation() {
    removeRecording();
}

void Dictation::setRecording(std::optional<QString> file) {
    m_recording = std::move(file);
}

void Dictation::endRewritingRecording() {
    m_rewritingRecording = false;
    if (m_end)
        removeRecording();
}

void Dictation::removeRecording() {
    if (m_rewritingRecording)
        return;
    if (const auto file = std::exchange(m_recording, std::nullopt))
        QFile::remove(*file);
}

bool Dictation::mayAct() const {
    return m_pipeline->alive && !m_token.isCancelled() && !m_end;
}

void Dictation::armTimeout() {
    auto& p = *m_pipeline;
    p.processing.insert_or_assign(m_id, shared_from_this());
    std::weak_ptr<Dictation> weak = weak_from_this();
    auto clock = p.env.clock;
    p.processingTimeouts.insert_or_assign(m_id,
                                          platform::spawnOnMainLoop(
                                              [weak, clock](platform::CancellationToken token) {
                                                  return runTimeout(weak, clock, std::move(token));
                                              },
                                              QStringLiteral("processing timeout")));
    if (p.controller)
        emit p.controller->processingTimeoutsChanged();
}

void Dictation::run(Road road, const QString& name) {
    if (!mayAct())
        return;
    auto self = shared_from_this();
    m_pipeline->processingTasks.tasks.insert_or_assign(
        m_id, platform::spawnOnMainLoop(
                  [self, road](platform::CancellationToken) { return road(self); }, name));
}

QCoro::Task<> Dictation::runTimeout(std::weak_ptr<Dictation> weak,
                                    std::shared_ptr<platform::Clock> clock,
                                    platform::CancellationToken token) {
    const bool elapsed = co_await platform::cancellableSleep(60s, token, *clock);
    if (!elapsed || token.isCancelled())
        co_return;
    if (auto dictation = weak.lock())
        dictation->timeOut();
}

bool Dictation::claim(End end) {
    if (!mayAct())
        return false;
    m_end = end;
    removeRecording();
    release();
    return true;
}

// Drops the dictation from the controller's books and stops its time-out; the road's own task
// ends at its next check.
void Dictation::release() {
    auto& p = *m_pipeline;
    if (auto it = p.processingTimeouts.find(m_id); it != p.processingTimeouts.end()) {
        platform::TaskHandle timeout = it->second;
        p.processingTimeouts.erase(it);
        timeout.cancel();
        if (p.controller)
            emit p.controller->processingTimeoutsChanged();
    }
    p.processingTasks.remove(m_id);
    // Last: the books may hold the last reference but one to this object.
    auto self = shared_from_this();
    p.processing.erase(m_id);
}

bool Dictation::deliver(const QString& text, const std::optional<QString>& rawTranscript) {
    if (!claim(End::delivered))
        return false;
    auto& p = *m_pipeline;
    const auto* trace = p.trace.find(m_id);
    if (auto warning = dictation::lowVoiceConfidenceWarning(
            metrics, trace, rawTranscript.value_or(text), *p.env.defaults))
        if (auto* state = p.app())
            state->showError(*warning);
    const auto completion =
        p.trace.complete(m_id, QStringLiteral("success"),
                         QStringLiteral("text_len=%1").arg(text::characterCount(text)), metrics);
    auto* state = p.app();
    if (!state)
        return true;
    // A newer recording keeps its state.
    if (!p.isRecording())
        state->setRecordingState(RecordingState::idle());
    if (!p.isLocalMode()) {
        if (completion && completion->telemetry)
            platform::startTask(state->apiClient().sendDictationTelemetry(*completion->telemetry),
                                QStringLiteral("dictation telemetry"));
        const DictationAppStateProvider provider = p.appState;
        platform::startTask(
            [](DictationAppStateProvider provider) -> QCoro::Task<> {
                if (auto* s = provider())
                    co_await s->refreshUsage();
            }(provider),
            QStringLiteral("usage refresh"));
    }
    state->preWarmRealtimeSession();
    return true;
}

bool Dictation::fail(const QString& message) {
    return failAs(End::failed, message);
}

bool Dictation::failAs(End end, const QString& message) {
    if (!claim(end))
        return false;
    auto& p = *m_pipeline;
    p.trace.complete(m_id, QStringLiteral("error"), message, metrics);
    auto* state = p.app();
    if (!state)
        return true;
    // A newer recording keeps its state; the message is still shown.
    if (!p.isRecording())
        state->setRecordingState(RecordingState::error(message));
    state->showError(message);
    state->preWarmRealtimeSession();
    std::weak_ptr<DictationPipeline> weak = m_pipeline;
    platform::startTask(
        [](std::weak_ptr<DictationPipeline> weak, std::shared_ptr<platform::Clock> clock,
           platform::CancellationToken lifetime) -> QCoro::Task<> {
            co_await platform::cancellableSleep(2s, lifetime, *clock);
            auto p = weak.lock();
            if (!p || !p->alive)
                co_return;
            if (auto* s = p->app(); s && s->recordingState().isError())
                s->setRecordingState(RecordingState::idle());
        }(weak, p.env.clock, p.lifetime),
        QStringLiteral("error reset"));
    return true;
}

bool Dictation::timeOut() {
    if (!mayAct())
        return false;
    logError(QStringLiteral("Processing timeout reached (60s), auto-recovering"),
             Logger::general());
    // The road stops at its next check, and its requests are cancelled; the dictation ends
    // here, once.
    m_pipeline->processingTasks.cancel(m_id);
    const bool ended = failAs(End::timedOut, QStringLiteral("Processing timed out"));
    m_token.cancel();
    return ended;
}

bool Dictation::cancel() {
    m_token.cancel();
    m_pipeline->processingTasks.cancel(m_id);
    if (m_end)
        return false;
    m_end = End::cancelled;
    removeRecording();
    // Once the controller is gone its books are emptied by its destructor.
    if (m_pipeline->alive)
        release();
    return true;
}

} // namespace voxlet
