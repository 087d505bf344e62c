/*
 * Wraps a content widget in a top-level window, clamps its minimum and opening size to the
 * screen's room, and closes it on the close keys.
 */
#include "settings/SettingsWindow.h"

#include "app/ScreenFit.h"
#include "settings/SettingsView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace voxlet {

SettingsWindow::SettingsWindow(QWidget* content) : QWidget(nullptr, Qt::Window) {
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QStringLiteral("Settings"));
    // Keeps this window out of Qt's rule that the application quits when the last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    fitOnScreen();
}

void SettingsWindow::fitOnScreen() {
    // The content's own minimum goes with the window's: a low screen gets the window whole,
    // and the panes scroll.
    const QSize room = roomOnScreen(screen());
    // boundedTo takes the smaller of each dimension: room of 1000 × 480 gives a minimum of 700 ×
    // 480.
    const QSize minimum = SettingsView::minimumContentSize.boundedTo(room);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setMinimumSize(child->minimumSize().boundedTo(minimum));
    setMinimumSize(minimum);
    voxlet::fitOnScreen(*this, SettingsView::idealContentSize);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
        event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voxlet
