#pragma once

#include "dictation/DictationPipeline.h"
#include "dictation/DictationRecords.h"
#include "platform/async/CancellationToken.h"
#include "platform/async/MainLoopTask.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace voxlet {

class FocusedContextCapture;
struct GatheredContext;
struct InsertionReadings;

// What key-down starts for a dictation and key-up collects.
struct KeyDownValues {
    double uptime = 0;
    std::shared_ptr<FocusedContextCapture> focusedContextCapture;
    std::shared_ptr<platform::SharedResult<GatheredContext>> contextGathering;
    std::optional<QString> appName;
    // What the insertion will read of the focused field, taken once the key-down reads are done.
    std::shared_ptr<platform::SharedResult<InsertionReadings>> insertionReads;
    // The warm-up and the realtime session wait for the tap window to pass.
    bool requestsHeld = false;
};

// One dictation, from key-down to its end: its id, its cancellation, its voice figures, what
// key-down started and key-up handed over, its trace, its road and its 60-second time-out.
//
// It is the one place a road asks whether it may still act, and the one place that ends the
// dictation. It ends exactly once, in one of four ways; the first end wins and every later
// call does nothing:
// - delivered: the text went in (or was copied); the trace completes with "success";
// - failed: the message is shown and the trace completes with "error";
// - timed out: the road is cancelled and it fails with "Processing timed out";
// - cancelled: quietly, when the recording is thrown away or the controller goes.
// A road never ends a dictation whose controller is gone or that was cancelled.
//
// The end removes the dictation's recording file, as does dropping a dictation that never
// ended.
class Dictation final : public std::enable_shared_from_this<Dictation> {
public:
    enum class End { delivered, failed, timedOut, cancelled };

    using Road = QCoro::Task<> (*)(std::shared_ptr<Dictation>);

    Dictation(std::shared_ptr<DictationPipeline> pipeline, QUuid id);
    ~Dictation();
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    const QUuid& id() const { return m_id; }
    DictationPipeline& pipeline() const { return *m_pipeline; }
    // Cancelled when the dictation ends any other way than by its road, or the controller goes.
    const platform::CancellationToken& token() const { return m_token; }

    KeyDownValues keyDown;
    // Filled at key-up, before the road starts.
    KeyUpValues keyUp;
    VoiceConfidenceMetrics metrics;

    // The controller is alive, the dictation was not cancelled and has not ended.
    bool mayAct() const;
    bool hasEnded() const { return m_end.has_value(); }
    std::optional<End> end() const { return m_end; }

    // Key-up: the dictation is processing from here, and fails with "Processing timed out"
    // unless it ends within 60 seconds.
    void armTimeout();
    // Runs `road` on the next turn of the main loop.
    void run(Road road, const QString& name);

    // Each returns true when it ended the dictation, false when it had ended or may not act.
    bool deliver(const QString& text, const std::optional<QString>& rawTranscript);
    bool fail(const QString& message);
    bool timeOut();
    bool cancel();

    // The file the recording went to, set at key-up or by a start that failed after making it;
    // removed at the end.
    void setRecording(std::optional<QString> file);
    // Around a rewrite of the recording in place, which would bring back a file removed
    // meanwhile: an end during it leaves the removal to the rewrite's end.
    void beginRewritingRecording() { m_rewritingRecording = true; }
    void endRewritingRecording();

private:
    bool claim(End end);
    bool failAs(End end, const QString& message);
    void release();
    void removeRecording();
    static QCoro::Task<> runTimeout(std::weak_ptr<Dictation> weak,
                                    std::shared_ptr<platform::Clock> clock,
                                    platform::CancellationToken token);

    std::shared_ptr<DictationPipeline> m_pipeline;
    QUuid m_id;
    platform::CancellationToken m_token;
    std::optional<End> m_end;
    std::optional<QString> m_recording;
    bool m_rewritingRecording = false;
};

QString name(Dictation::End end);

} // namespace voxlet
