#pragma once

#include "app/WritingTone.h"

#include <QList>
#include <QMap>
#include <QString>

namespace voxlet {

// One row of the per-app writing tones.
struct AppToneMappingItem {
    QString id;       // the row's identity; always equal to bundleId
    QString bundleId; // normalised bundle identifier
    WritingTone tone = WritingTone::neutral;

    bool operator==(const AppToneMappingItem&) const = default;
};

// The rules of the per-app tones: which identifiers they accept and how stored or edited
// lists are cleaned.
namespace AppToneMapping {

// Trimmed of white space at both ends, then lower-cased.
QString normalizedIdentifier(const QString& text);
// A normalised identifier of one or more dot-separated labels of lower-case letters, digits,
// "_" and "-", each starting with a letter or digit: reverse-DNS names and the desktop-file ids
// of Linux apps ("gimp").
bool isValidIdentifier(const QString& normalized);

// The stored mapping under valid normalised keys. Keys are taken in the order of their
// normalised form (ties: the stored keys, case-insensitively); of keys that normalise alike
// the first wins, invalid ones are dropped.
QMap<QString, WritingTone> cleaned(const QMap<QString, WritingTone>& stored);
// One item per entry, in case-insensitive order of the identifiers.
QList<AppToneMappingItem> items(const QMap<QString, WritingTone>& mapping);
// The list as it is saved: in the order of the normalised identifiers, each one valid and
// once, rewritten under its normalised identifier.
QList<AppToneMappingItem> normalized(QList<AppToneMappingItem> items);
QMap<QString, WritingTone> mapping(const QList<AppToneMappingItem>& items);

} // namespace AppToneMapping

} // namespace voxlet
