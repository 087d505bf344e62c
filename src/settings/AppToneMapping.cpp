/*
 * Brings app identifiers into one canonical form and keeps per-app tones sorted and free of
 * duplicates. Stored maps go through cleaned and edited lists through normalized, both by the same
 * scheme: sort with precedes, normalise, drop invalid identifiers and keep the first of equals.
 * The functions items and mapping convert between map and list without normalising or checking
 * anything.
 */
#include "settings/AppToneMapping.h"

#include "platform/regex/RegularExpression.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace voxlet::AppToneMapping {

namespace {

int localizedCaseInsensitiveCompare(const QString& a, const QString& b) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

// Ascending by the normalised form, ties by the text as it is, case-insensitively.
bool precedes(const QString& a, const QString& b) {
    const QString normalizedA = normalizedIdentifier(a);
    const QString normalizedB = normalizedIdentifier(b);
    if (normalizedA != normalizedB)
        return normalizedA < normalizedB;
    return localizedCaseInsensitiveCompare(a, b) < 0;
}

} // namespace

QString normalizedIdentifier(const QString& text) {
    return text.trimmed().toLower();
}

bool isValidIdentifier(const QString& normalized) {
    // Compiled once and reused. "org.gnome.gedit" and "gimp" match; "a..b", "-app" and an empty
    // text do not, since each label must begin with a letter or digit.
    static const platform::RegularExpression pattern(
        QStringLiteral("^[a-z0-9][a-z0-9_-]*(\\.[a-z0-9][a-z0-9_-]*)*$"));
    platform::RegularExpression::Matcher matcher(pattern, normalized);
    const auto match = matcher.lookingAt(0);
    // "$" also matches before a final line break; the whole text must match.
    return match && match->span.end == normalized.size();
}

QMap<QString, WritingTone> cleaned(const QMap<QString, WritingTone>& stored) {
    QStringList keys = stored.keys();
    // "GIMP" and "gimp" tie in both comparisons, so the stable sort leaves them in the map's key
    // order. "GIMP" comes first, and its tone is the one kept, under "gimp".
    std::stable_sort(keys.begin(), keys.end(), precedes);
    QMap<QString, WritingTone> kept;
    for (const QString& key : keys) {
        const QString normalized = normalizedIdentifier(key);
        if (isValidIdentifier(normalized) && !kept.contains(normalized))
            kept.insert(normalized, stored.value(key));
    }
    return kept;
}

QList<AppToneMappingItem> items(const QMap<QString, WritingTone>& mapping) {
    QList<AppToneMappingItem> result;
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
        result.append({it.key(), it.key(), it.value()});
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return localizedCaseInsensitiveCompare(a.bundleId, b.bundleId) < 0;
    });
    return result;
}

QList<AppToneMappingItem> normalized(QList<AppToneMappingItem> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return precedes(a.bundleId, b.bundleId); });
    QList<AppToneMappingItem> result;
    QSet<QString> seen;
    for (const AppToneMappingItem& item : items) {
        const QString identifier = normalizedIdentifier(item.bundleId);
        if (!isValidIdentifier(identifier) || seen.contains(identifier))
            continue;
        seen.insert(identifier);
        // Both id and bundleId take the normalised text, which keeps them equal.
        result.append({identifier, identifier, item.tone});
    }
    return result;
}

QMap<QString, WritingTone> mapping(const QList<AppToneMappingItem>& items) {
    QMap<QString, WritingTone> result;
    // A repeated identifier overwrites the earlier entry, so here the last tone wins, whereas
    // normalized keeps the first.
    for (const AppToneMappingItem& item : items)
        result.insert(item.bundleId, item.tone);
    return result;
}

} // namespace voxlet::AppToneMapping
