// Every window the screenshots build (the settings window with each pane and state, the popover,
// the app picker, the welcome's steps and the data-privacy window) fits a small screen: on a
// real X desktop with a window manager, at 1024x600 and at 1920x1080 drawn at twice the size,
// each window's frame lies within the screen, its default button can be seen, and nothing in it
// is cut off (what a scroll area holds may be scrolled to). The account pane's reset and delete
// alerts are checked as well, and the settings window at its minimum size too. Runs itself again
// inside each desktop.
#include "ScreenScenes.h"

#include "support/DesktopSessionRun.h"
#include "support/TaskRunner.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_FIT_DESKTOP";

QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString nameOf(const QWidget& widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(&widget))
        text = label->text().left(40);
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(widget.objectName(), text, QString::fromLatin1(widget.metaObject()->className()));
}

// What of `widget` cannot be seen in `window`: empty when all of it can. Inside a scroll area
// the widget may lie below or above the view (it scrolls there), but not beside it; elsewhere
// it lies within each of its parents.
QString cutOff(const QWidget& window, const QWidget& widget) {
    const QWidget* child = &widget;
    QRect rect = widget.rect();
    for (const QWidget* up = widget.parentWidget(); up; child = up, up = up->parentWidget()) {
        rect.translate(child->pos());
        const auto* scroll = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
        const bool isViewport = scroll && scroll->viewport() == up;
        if (isViewport) {
            // The content may scroll vertically; it must not be wider than the view, nor sit
            // beside it.
            const bool horizontal = scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                                    scroll->horizontalScrollBar()->maximum() > 0;
            if (!horizontal && (rect.left() < 0 || rect.right() >= up->width()))
                return QStringLiteral("%1 at %2 is beside the view of %3 (%4 wide)")
                    .arg(nameOf(widget), describe(rect), nameOf(*scroll))
                    .arg(up->width());
            return {};
        }
        if (!up->rect().contains(rect))
            return QStringLiteral("%1 at %2 lies outside %3 (%4)")
                .arg(nameOf(widget), describe(rect), nameOf(*up), describe(up->rect()));
        if (up == &window)
            return {};
    }
    return {};
}

// The cut-off problems of `window` as it is shown now.
QStringList problems(const QString& scene, QWidget& window) {
    QStringList found;
    const QScreen* screen = window.screen();
    const QRect area = screen->availableGeometry();
    if (!area.contains(window.frameGeometry()))
        found << QStringLiteral("%1: the frame %2 leaves the screen %3")
                     .arg(scene, describe(window.frameGeometry()), describe(area));
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        const bool button = qobject_cast<const QAbstractButton*>(widget);
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (!button && !(label && !label->text().isEmpty()))
            continue;
        if (const QString cut = cutOff(window, *widget); !cut.isEmpty())
            found << scene + QStringLiteral(": ") + cut;
    }
    return found;
}

// The window's default button, where it has one, visible and not cut off.
QString defaultButtonProblem(const QString& scene, QWidget& window) {
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isDefault() || !button->isVisibleTo(&window))
            continue;
        if (!window.rect().contains(QRect(button->mapTo(&window, QPoint()), button->size())))
            return scene + QStringLiteral(": the default button ") + nameOf(*button) +
                   QStringLiteral(" is out of the window");
        return {};
    }
    return {};
}

bool hasDefaultButton(QWidget& window) {
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisibleTo(&window))
            return true;
    return false;
}

// The window manager's frame is known once it reports it; without one it never comes.
void waitForFrame(QWidget& window) {
    waitUntil([&] { return window.frameGeometry() != window.geometry(); }, 2000);
    waitUntil([] { return false; }, 100);
}

// The alert the button `name` of `window` opens, shown and framed; null when none opens.
QMessageBox* openAlert(QWidget& window, const QString& name) {
    auto* button = window.findChild<QPushButton*>(name);
    if (!button)
        return nullptr;
    button->click();
    QMessageBox* alert = nullptr;
    waitUntil([&] {
        alert = window.findChild<QMessageBox*>();
        return alert && alert->isVisible();
    });
    if (alert)
        waitForFrame(*alert);
    return alert;
}

TEST(WindowFitInside, EveryWindowFitsTheScreenWithItsButtonsInView) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QString report;
    QTextStream out(&report);
    QStringList found;
    QStringList scenes;
    QStringList alerts;
    int defaultButtons = 0;
    const bool shown =
        screens::showScenes({}, true, out, [&](const QString& scene, QWidget& window) {
            scenes << scene;
            waitForFrame(window);
            found << problems(scene, window);
            if (const QString problem = defaultButtonProblem(scene, window); !problem.isEmpty())
                found << problem;
            defaultButtons += hasDefaultButton(window) ? 1 : 0;
            // The destructive alerts of the account pane, Cancel their default button.
            for (const auto& [alertScene, button] :
                 {std::pair{"account-signed-in", "reset-all-settings"},
                  std::pair{"account-delete", "delete-account"}}) {
                if (scene != QLatin1String(alertScene))
                    continue;
                const QPointer<QMessageBox> alert = openAlert(window, QString::fromLatin1(button));
                if (!alert) {
                    found << scene + QStringLiteral(": no alert from ") + button;
                    continue;
                }
                const QString name = scene + QStringLiteral(" alert");
                alerts << name;
                found << problems(name, *alert);
                if (const QString problem = defaultButtonProblem(name, *alert); !problem.isEmpty())
                    found << problem;
                defaultButtons += hasDefaultButton(*alert) ? 1 : 0;
                alert->reject();
                waitUntil([&] { return !alert || !alert->isVisible(); });
            }
            if (window.objectName() == QLatin1String("VoxletSettingsWindow")) {
                // The whole pane at the window's minimum size as well.
                window.resize(window.minimumSize());
                waitUntil([&] { return window.size() == window.minimumSize(); }, 2000);
                waitUntil([] { return false; }, 100);
                found << problems(scene + QStringLiteral(" (minimum size)"), window);
            }
            return true;
        });
    ASSERT_TRUE(shown) << report.toStdString();
    for (const char* name :
         {"general", "account-delete", "popover-signed-out", "welcome-fresh-intro",
          "welcome-fresh-consent", "welcome-ready-sign-in", "data-privacy-review"})
        EXPECT_TRUE(scenes.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(alerts.size(), 2) << alerts.join(u' ').toStdString();
    // The welcome's steps, the data-privacy windows and the two alerts each have one.
    EXPECT_GE(defaultButtons, 25 + 2 + 2);
    EXPECT_TRUE(found.isEmpty()) << "on " << screen->size().width() << "x"
                                 << screen->size().height() << ":\n"
                                 << found.join(u'\n').toStdString();
}

void runOnScreen(int displayBase, const QString& screen, const QString& scale) {
    DesktopSessionRun desktop(insideVariable, displayBase, true);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    ASSERT_TRUE(desktop.isValid());
    desktop.setScreen(screen);
    if (!scale.isEmpty())
        desktop.environment().insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    const PrivateSessionRun::Result run = desktop.run(
        QStringLiteral("timeout 150 \"$0\" --gtest_filter='WindowFitInside.*'"), 160000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
        << run.output.toStdString();
}

TEST(WindowFit, OnA1024x600Screen) {
    runOnScreen(600, QStringLiteral("1024x600x24"), {});
}

TEST(WindowFit, OnA1920x1080ScreenAtTwiceTheSize) {
    runOnScreen(640, QStringLiteral("1920x1080x24"), QStringLiteral("2"));
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    return voxlet::test::runDesktopTestMain(argc, argv, voxlet::test::insideVariable,
                                            "WindowFit.*");
}
