/*
 * Runs setxkbmap against a given X server, then has xkbcomp dump that server's keymap and picks
 * the symbols name out of the dump, so that success is judged by what the server holds and not by
 * an exit code alone.
 */
#include "support/XkbLayout.h"

#include <QProcess>
#include <QRegularExpression>

namespace voxlet::test {

bool loadXkbLayout(const QString& display, const QString& layout, const QString& variant) {
    QStringList arguments{QStringLiteral("-display"), display, QStringLiteral("-layout"), layout};
    if (!variant.isEmpty())
        arguments << QStringLiteral("-variant") << variant;
    if (QProcess::execute(QStringLiteral("setxkbmap"), arguments) != 0)
        return false;
    // Layout "de" with variant "nodeadkeys" is looked for as "de(nodeadkeys)", one whole part
    // between plus signs.
    const QString expected = variant.isEmpty() ? layout : layout + '(' + variant + ')';
    return currentXkbSymbols(display).split('+').contains(expected);
}

QString currentXkbSymbols(const QString& display) {
    QProcess xkbcomp;
    xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-w0"), display, QStringLiteral("-")});
    if (!xkbcomp.waitForFinished(10000) || xkbcomp.exitCode() != 0)
        return {};
    static const QRegularExpression symbols(QStringLiteral("xkb_symbols\\s+\"([^\"]*)\""));
    const auto match = symbols.match(QString::fromUtf8(xkbcomp.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace voxlet::test
