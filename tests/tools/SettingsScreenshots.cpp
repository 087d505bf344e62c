// Shows the settings window, the tray popover and the floating indicator with fixed data and
// saves each pane and state as "<folder>/<name>.png": settings_screenshots [--onboarding]
// <folder> [<name>...] (all shots without names; the onboarding windows too with the option). The
// scenes are ScreenScenes'; the indicator's bubble is drawn over a light backdrop standing for the
// app below.
#include "ScreenScenes.h"

#include "platform/async/MainLoopTask.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QTextStream>

namespace {

QImage picture(const QString& name, QWidget& window) {
    if (!name.startsWith(QLatin1String("indicator-")))
        return window.grab().toImage();
    const QImage bubble = window.grab().toImage();
    constexpr int margin = 16;
    QImage image(bubble.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.drawImage(margin, margin, bubble);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTextStream out(stdout);
    QStringList arguments = QApplication::arguments();
    const bool onboarding = arguments.size() > 1 && arguments[1] == QLatin1String("--onboarding");
    if (onboarding)
        arguments.removeAt(1);
    if (arguments.size() < 2) {
        out << "usage: settings_screenshots [--onboarding] <folder> [<name>...]" << Qt::endl;
        return 2;
    }
    const QDir folder(arguments[1]);
    if (!QDir().mkpath(folder.path())) {
        out << "could not create " << folder.path() << Qt::endl;
        return 1;
    }
    const bool shown = voxlet::screens::showScenes(
        arguments.mid(2), onboarding, out, [&](const QString& name, QWidget& window) {
            const QString path = folder.filePath(name + QStringLiteral(".png"));
            if (!picture(name, window).save(path)) {
                out << "could not write " << path << Qt::endl;
                return false;
            }
            out << "wrote " << path << Qt::endl;
            return true;
        });
    voxlet::platform::runRemainingTurns();
    return shown ? 0 : 1;
}
