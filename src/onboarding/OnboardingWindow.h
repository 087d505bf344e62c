#pragma once

#include "platform/focus/AppFocus.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace voxlet {

namespace platform {
class BundleInfo;
class Workspace;
} // namespace platform

// What the onboarding windows use of the desktop; each left empty takes its live default.
struct OnboardingWindowEnvironment {
    std::shared_ptr<platform::Workspace> workspace; // opens the privacy-policy link
    std::shared_ptr<platform::AppFocus> focus;      // the app to give the focus back to
    const platform::BundleInfo* bundle = nullptr;   // holds the site of the privacy policy

    OnboardingWindowEnvironment resolved() const;
};

// A window with a title bar and a close button only, sized to fit and centred on its screen,
// that never quits the program when it closes. `onWillClose` runs on every close (the close
// button, Escape, close()). Return presses the visible, enabled button marked as the default
// action; Escape the one marked as the cancel action, and when there is none, closes the window
// if it closes on Escape.
class OnboardingWindow final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWindow(const QString& title, const QString& identifier);

    std::function<void()> onWillClose;

    // Gives the window its content's size, as far as its screen has room (the content scrolls
    // beyond), and places it in the middle of the screen's available area.
    void centre();

    void setClosesOnEscape(bool closes) { m_closesOnEscape = closes; }

    static void markDefaultAction(QPushButton* button);
    static void markCancelAction(QPushButton* button);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* markedButton(const char* property) const;

    bool m_closesOnEscape = false;
};

// Gives the focus back to `previous` as a window of ours closes: nothing when there is no
// previous app or it has ended; while another titled top-level window of ours is visible
// (titled: neither frameless, a tool window nor a popup), the focus stays with that window.
void returnFocus(platform::AppFocus& focus, const std::optional<platform::FrontmostApp>& previous,
                 const QWidget* closing);

// The text styles of the onboarding windows, after the platform's named styles.
namespace onboarding {
enum class TextStyle { body, callout, caption, title2, title3 };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// A wrapping, plain-text label (outside text is never read as markup).
QLabel* label(const QString& text, TextStyle style = TextStyle::body, bool secondary = false,
              QWidget* parent = nullptr);
// A symbol as a small label: the shipped image where there is one, else a close glyph.
QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent = nullptr);
void setSymbol(QLabel* label, const QString& name, const QColor& color, int size);
QColor accentColor();
QColor secondaryColor();
} // namespace onboarding

} // namespace voxlet
