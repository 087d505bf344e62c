#pragma once

#include <QAction>
#include <QString>

namespace voxlet::test {

// A menu item's text as the menu shows it and a screen reader reads it: "&&" stands for "&",
// and a single "&" marks the access key.
inline QString shownText(const QAction& action) {
    QString text = action.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

} // namespace voxlet::test
