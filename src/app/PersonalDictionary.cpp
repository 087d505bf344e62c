/*
 * Converts dictionary entries to and from their stored JSON text and derives the word lists and
 * prompt text from them. Reading starts at entries(), which takes the text from the settings and
 * hands it to decodeList, which in turn calls fromJson on the elements that are objects. keyterms
 * and promptSection both start from that list, so each call parses the text again.
 * sanitizeKeyterms does not touch the store and works on the terms it is given. Nothing here
 * writes the settings; encodeList only returns the bytes.
 */
#include "app/PersonalDictionary.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <string>

namespace voxlet {

namespace {

// Stored dates are offsets from this moment, so changing it would shift the dates already saved.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

constexpr qsizetype maxKeyterms = 50;
constexpr qsizetype maxKeytermLength = 50; // UTF-16 units
constexpr qsizetype maxSanitizedTerms = 100;
// Counted in scalars, not UTF-16 units: 40 emoji of one surrogate pair each are 80 units, within
// this limit but over the 50 units that keyterms allows.
constexpr qsizetype maxSanitizedTermScalars = 64;

} // namespace

// ---- DictionaryEntry ------------------------------------------------------------------

bool DictionaryEntry::operator==(const DictionaryEntry& other) const {
    return word == other.word && category == other.category && addedAt == other.addedAt;
}

// Works from whole milliseconds, so 1500 ms after the reference gives 1.5. An invalid date gives
// 0, the same as the reference date itself.
double DictionaryEntry::toReferenceSeconds(const QDateTime& date) {
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime DictionaryEntry::fromReferenceSeconds(double seconds) {
    // Saturate far-off dates instead of letting the conversion wrap them around.
    constexpr double limit = 9.0e18; // milliseconds, inside the 64-bit range
    // The clamp must come before the rounding, because llround has no defined result outside the
    // 64-bit range. Rounding also restores the exact millisecond: 1.001 s multiplies to
    // 1000.9999999999999, which becomes 1001 where a plain cast would give 1000.
    const double milliseconds = std::clamp(seconds * 1000.0, -limit, limit);
    return referenceDate().addMSecs(qint64(std::llround(milliseconds)));
}

QJsonObject DictionaryEntry::toJson() const {
    QJsonObject object{{QStringLiteral("word"), word},
                       {QStringLiteral("added_at"), toReferenceSeconds(addedAt)}};
    if (category)
        object.insert(QStringLiteral("category"), *category);
    return object;
}

std::optional<DictionaryEntry> DictionaryEntry::fromJson(const QJsonObject& object) {
    const QJsonValue word = object.value(QStringLiteral("word"));
    const QJsonValue addedAt = object.value(QStringLiteral("added_at"));
    const QJsonValue category = object.value(QStringLiteral("category"));
    // A missing key reads as undefined and fails these tests too. An empty word is accepted here;
    // keyterms leaves it out later.
    if (!word.isString() || !addedAt.isDouble())
        return std::nullopt;
    DictionaryEntry entry;
    entry.word = word.toString();
    entry.addedAt = fromReferenceSeconds(addedAt.toDouble());
    if (category.isString())
        entry.category = category.toString();
    else if (!category.isUndefined() && !category.isNull())
        return std::nullopt;
    return entry;
}

std::optional<QByteArray> DictionaryEntry::encodeList(const QList<DictionaryEntry>& entries) {
    QJsonArray array;
    for (const DictionaryEntry& entry : entries) {
        // Without this check an invalid date would be encoded as 0 and read back as 2001-01-01.
        // One such entry stops the whole list, so the caller gets no partial text to store.
        if (!entry.addedAt.isValid())
            return std::nullopt;
        array.append(entry.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

DictionaryEntry::DecodedList DictionaryEntry::decodeList(const QByteArray& json) {
    DecodedList result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("invalid JSON at offset %1: %2")
                           .arg(parseError.offset)
                           .arg(parseError.errorString());
        return result;
    }
    if (!document.isArray()) {
        result.error = QStringLiteral("expected an array of entries");
        return result;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        // An element that is not an object counts as skipped, just like an object that fromJson
        // rejects: [{"word":"Anna","added_at":0},5] gives one entry and a skipped count of 1.
        const auto entry =
            element.isObject() ? fromJson(element.toObject()) : std::optional<DictionaryEntry>{};
        if (entry)
            result.entries.append(*entry);
        else
            ++result.skipped;
    }
    if (result.skipped > 0)
        logError(QStringLiteral("Skipped %1 of %2 dictionary entries that could not be read")
                     .arg(result.skipped)
                     .arg(array.size()),
                 Logger::general());
    return result;
}

// ---- PersonalDictionary ---------------------------------------------------------------

PersonalDictionary::PersonalDictionary(const PreferencesManager& preferences)
    : m_preferences(preferences) {}

QList<DictionaryEntry> PersonalDictionary::entries() const {
    const QString stored =
        m_preferences.defaults().string(prefs::personalDictionary).value_or(QStringLiteral("[]"));
    // Empty text must be caught here: decodeList would report it as a parse error, and an error
    // line would be logged for a dictionary that merely has no words.
    if (stored.isEmpty() || stored == QLatin1String("[]"))
        return {};
    DictionaryEntry::DecodedList decoded = DictionaryEntry::decodeList(stored.toUtf8());
    if (decoded.error)
        logError(QStringLiteral("Failed to parse dictionary entries: ") + *decoded.error,
                 Logger::general());
    return std::move(decoded.entries);
}

// The first spelling of a word wins and stored order is kept: "Anna", " anna ", "Bob" gives
// "Anna", "Bob". Words that are empty, too long or repeated do not count towards the limit, so
// later entries can still fill the list.
QStringList PersonalDictionary::keyterms() const {
    QStringList terms;
    QSet<QString> seen;
    for (const DictionaryEntry& entry : entries()) {
        const QString word = text::trimmedWhitespaceAndNewlines(entry.word);
        if (word.isEmpty() || text::utf16Length(word) > maxKeytermLength)
            continue;
        const QString key = word.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        terms.append(word);
        if (terms.size() == maxKeyterms)
            break;
    }
    return terms;
}

QStringList PersonalDictionary::sanitizeKeyterms(const QStringList& terms) {
    QStringList cleanedTerms;
    QSet<QString> seen;
    for (const QString& term : terms) {
        std::u32string cleaned;
        bool pendingSpace = false;
        for (char32_t scalar : term.toUcs4()) {
            if (text::isWhiteSpace(scalar)) {
                // White space is only remembered here and written as one space before the next
                // kept character, so runs at either end vanish: "  a   b " becomes "a b".
                pendingSpace = true;
                continue;
            }
            // Tested after white space, so a character that is both separates words instead of
            // joining them. Dropping a control character leaves a remembered space pending.
            if (text::isControl(scalar))
                continue;
            if (pendingSpace && !cleaned.empty())
                cleaned.push_back(U' ');
            pendingSpace = false;
            cleaned.push_back(scalar);
        }
        // The length is taken after cleaning, so dropped characters do not use up the limit. A
        // term that is still too long is left out whole, not cut.
        if (cleaned.empty() || qsizetype(cleaned.size()) > maxSanitizedTermScalars)
            continue;
        const QString value = QString::fromUcs4(cleaned.data(), qsizetype(cleaned.size()));
        const QString key = value.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        cleanedTerms.append(value);
        if (cleanedTerms.size() == maxSanitizedTerms)
            break;
    }
    return cleanedTerms;
}

QString PersonalDictionary::promptSection() const {
    const QList<DictionaryEntry> all = entries();
    if (all.isEmpty())
        return {};
    // The hash has no dependable order, so this list is what keeps the sentences in the same order
    // from call to call.
    QStringList order; // categories in order of first appearance
    QHash<QString, QStringList> groups;
    for (const DictionaryEntry& entry : all) {
        const QString category = entry.category.value_or(QStringLiteral("other"));
        if (!groups.contains(category))
            order.append(category);
        groups[category].append(entry.word);
    }
    static const QStringList fixed{QStringLiteral("name"), QStringLiteral("technical"),
                                   QStringLiteral("acronym"), QStringLiteral("place"),
                                   QStringLiteral("other")};
    QStringList lines;
    const auto addLine = [&](const QString& category) {
        lines.append(categoryHeading(category) + QStringLiteral(": ") +
                     groups.value(category).join(QStringLiteral(", ")) + QLatin1Char('.'));
    };
    // The fixed categories come first in their set order, then the others as they first appeared.
    // Kyoto (place), Rex (pets) and Anna (name) give "Names: Anna. Places: Kyoto. Pets: Rex."
    for (const QString& category : fixed)
        if (groups.contains(category))
            addLine(category);
    for (const QString& category : order)
        if (!fixed.contains(category))
            addLine(category);
    return lines.join(QLatin1Char(' '));
}

QString PersonalDictionary::categoryHeading(const QString& category) {
    const QString lower = category.toLower();
    if (lower == QLatin1String("name"))
        return QStringLiteral("Names");
    if (lower == QLatin1String("technical"))
        return QStringLiteral("Technical");
    if (lower == QLatin1String("acronym"))
        return QStringLiteral("Acronyms");
    if (lower == QLatin1String("place"))
        return QStringLiteral("Places");
    if (lower == QLatin1String("other"))
        return QStringLiteral("Other");
    const QString first = text::truncateToCharacters(category, 1);
    // The rest is cut by the length of the character before it is upper-cased, since upper-casing
    // can lengthen it: "ß" becomes "SS", yet only one unit must be skipped.
    return first.toUpper() + category.mid(first.size());
}

} // namespace voxlet
