#include "support/XkbLayout.h"

#include <QProcess>
#include <QRegularExpression>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace voxlet::test {

namespace {

QString symbolsOf(Display* x) {
    XkbDescPtr keymap = XkbGetMap(x, 0, XkbUseCoreKbd);
    if (!keymap)
        return {};
    QString symbols;
    if (XkbGetNames(x, XkbSymbolsNameMask, keymap) == Success && keymap->names &&
        keymap->names->symbols != None) {
        char* name = XGetAtomName(x, keymap->names->symbols);
        symbols = QString::fromLatin1(name);
        XFree(name);
    }
    XkbFreeKeyboard(keymap, 0, True);
    return symbols;
}

} // namespace

bool loadXkbLayout(const QString& display, const QString& layout, const QString& variant) {
    // Held across the load, so that the server does not reset between it and the read.
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x)
        return false;
    QStringList arguments{QStringLiteral("-display"), display, QStringLiteral("-layout"), layout};
    if (!variant.isEmpty())
        arguments << QStringLiteral("-variant") << variant;
    QProcess setxkbmap;
    setxkbmap.start(QStringLiteral("setxkbmap"), arguments);
    const bool ran = setxkbmap.waitForFinished(10000) &&
                     setxkbmap.exitStatus() == QProcess::NormalExit && setxkbmap.exitCode() == 0;
    const QString symbols = ran ? symbolsOf(x) : QString();
    XCloseDisplay(x);
    // "pc+de+inet(evdev)", "pc+de(nodeadkeys)+inet(evdev)", "pc+us+de:2+inet(evdev)".
    const QStringList layouts = layout.split(QLatin1Char(','));
    const QStringList variants = variant.split(QLatin1Char(','));
    for (qsizetype i = 0; i < layouts.size(); ++i) {
        const QString name = variants.value(i);
        const QString part =
            QRegularExpression::escape(layouts[i]) +
            (name.isEmpty() ? QString()
                            : QStringLiteral("\\(") + QRegularExpression::escape(name) +
                                  QStringLiteral("\\)")) +
            (i == 0 ? QStringLiteral("(?=[+]|$)") : QStringLiteral(":%1").arg(i + 1));
        if (!symbols.contains(QRegularExpression(QStringLiteral("(^|\\+)") + part)))
            return false;
    }
    return true;
}

QString currentXkbSymbols(const QString& display) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x)
        return {};
    const QString symbols = symbolsOf(x);
    XCloseDisplay(x);
    return symbols;
}

} // namespace voxlet::test
