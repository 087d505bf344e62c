#pragma once

#include "dictation/FloatingIndicator.h"
#include "dictation/RecordingState.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <memory>

class QWidget;

namespace voxlet {

namespace platform {
class Clock;
class ClockTimer;
} // namespace platform

// What the indicator bubble shows. Two messages are equal when text and style are.
struct FloatingIndicatorDisplayState {
    enum class Kind { message, hidden, recording, processing, success };
    Kind kind = Kind::hidden;
    QString text;
    FloatingIndicatorMessageStyle style = FloatingIndicatorMessageStyle::warning;

    bool operator==(const FloatingIndicatorDisplayState&) const = default;
    static FloatingIndicatorDisplayState message(QString text,
                                                 FloatingIndicatorMessageStyle style) {
        return {Kind::message, std::move(text), style};
    }
    static FloatingIndicatorDisplayState of(Kind kind) { return {kind, {}, {}}; }
    // "hidden", "recording", ..., or "message(<style>, <n> chars)".
    QString description() const;
};

// The state the indicator view draws.
class FloatingIndicatorState : public QObject {
    Q_OBJECT

public:
    const FloatingIndicatorDisplayState& displayState() const { return m_displayState; }
    void setDisplayState(const FloatingIndicatorDisplayState& state);
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);

signals:
    void displayStateChanged(const voxlet::FloatingIndicatorDisplayState& state);
    void sizeChanged(QSizeF size);

private:
    FloatingIndicatorDisplayState m_displayState;
    QSizeF m_size{200, 44};
};

// The small bubble at the top centre of the screen that follows a dictation; it never takes
// focus from the app in front.
class FloatingIndicatorController final : public QObject, public FloatingIndicator {
    Q_OBJECT

public:
    static constexpr qreal messageTextWidth = 360;

    explicit FloatingIndicatorController(std::shared_ptr<platform::Clock> clock = nullptr,
                                         QObject* parent = nullptr);
    ~FloatingIndicatorController() override;

    void makeIndicatorPanel();
    void update(const RecordingState& state);
    void showMessage(const QString& text, FloatingIndicatorMessageStyle style) override;
    void showSuccess();
    void hide();
    void show();
    void position();

    QWidget* panel() const;
    FloatingIndicatorState& indicatorState() { return m_state; }
    bool isShowingMessage() const { return m_isShowingMessage; }
    bool hasAutoDismiss() const { return m_autoDismiss != nullptr; }

    // The bubble for a message: the text wrapped at 360, with the symbol column and padding.
    static QSizeF messageSize(const QString& text);
    // Length / 15 seconds, within 3 to 8.
    static std::chrono::milliseconds displayTime(const QString& text);

private:
    void armAutoDismiss(std::chrono::milliseconds delay);

    std::shared_ptr<platform::Clock> m_clock;
    FloatingIndicatorState m_state;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<platform::ClockTimer> m_autoDismiss;
    RecordingState m_previousState = RecordingState::idle();
    bool m_isShowingMessage = false;
};

} // namespace voxlet
