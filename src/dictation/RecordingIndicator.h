#pragma once

#include "dictation/RecordingState.h"

#include <QWidget>

class QPainter;
class QRectF;
class QColor;

namespace voxlet {

// Shows a recording state as a glyph: a microphone when idle, a pulsing red dot while
// recording, a small spinner while processing and a warning triangle on error. Shows the
// state only, never the error message.
class RecordingIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit RecordingIndicator(RecordingState state = RecordingState::idle(),
                                QWidget* parent = nullptr);

    RecordingState state() const { return m_state; }
    void setState(const RecordingState& state);
    // True while the recording halo animates.
    bool isPulsing() const;

    QSize sizeHint() const override;

    // The halo's scale and opacity now (1.0 and 0.6 at rest).
    qreal haloScale() const;
    qreal haloOpacity() const;

private:
    void showCurrentState();

    RecordingState m_state;
    QWidget* m_idle = nullptr;
    QWidget* m_pulse = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_error = nullptr;
};

// Draws one of the symbols the pipeline shows ("mic", "mic.fill",
// "exclamationmark.triangle.fill") into `rect`.
void drawRecordingSymbol(QPainter& painter, const QString& name, const QRectF& rect,
                         const QColor& color);

} // namespace voxlet
