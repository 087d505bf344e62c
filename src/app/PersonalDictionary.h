#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace voxlet {

class PreferencesManager;

// One word of the personal dictionary. JSON: "word", "category" (left out when absent) and
// "added_at" (seconds since 2001-01-01 00:00:00 UTC, fractions allowed). Other keys are
// ignored when decoding.
struct DictionaryEntry {
    QString word;
    std::optional<QString> category;
    QDateTime addedAt;

    bool operator==(const DictionaryEntry& other) const;

    QJsonObject toJson() const;
    // Nothing when "word" is not a string or "added_at" is not a number, or "category" is
    // present, not null and not a string.
    static std::optional<DictionaryEntry> fromJson(const QJsonObject& object);

    // The stored form: a compact JSON array of entries; nothing when a date is invalid.
    static std::optional<QByteArray> encodeList(const QList<DictionaryEntry>& entries);
    // What a stored list gave: the elements that decode, in stored order, and how many did
    // not. `error` is set, and nothing decodes, when the text is not a JSON array at all.
    struct DecodedList {
        QList<DictionaryEntry> entries;
        qsizetype skipped = 0;
        std::optional<QString> error;

        // Every element decoded: rewriting the text loses nothing.
        bool isComplete() const { return skipped == 0 && !error; }
    };
    // Decodes element by element, so one bad element costs only itself; the skipped count is
    // logged (never the words).
    static DecodedList decodeList(const QByteArray& json);

    // Seconds since 2001-01-01 00:00:00 UTC, and back.
    static double toReferenceSeconds(const QDateTime& date);
    static QDateTime fromReferenceSeconds(double seconds);
};

// The dictionary's words in the forms they leave the machine in: key terms for the realtime
// start, cleaned refinement terms, and prompt text by category. Main thread only.
class PersonalDictionary {
public:
    explicit PersonalDictionary(const PreferencesManager& preferences);

    // The stored entries that decode, in stored order; a store that is not a JSON array logs
    // one error line and gives none.
    QList<DictionaryEntry> entries() const;
    // At most 50 trimmed words of at most 50 UTF-16 units, case-insensitively de-duplicated.
    QStringList keyterms() const;
    // At most 100 terms of at most 64 scalars: control characters dropped, white space
    // collapsed to single spaces, case-insensitive duplicates dropped.
    static QStringList sanitizeKeyterms(const QStringList& terms);
    // "Names: Anna, Bob. Technical: Kubernetes." — one sentence per category.
    QString promptSection() const;
    // "Names", "Technical", "Acronyms", "Places", "Other", else the category capitalised.
    static QString categoryHeading(const QString& category);

private:
    const PreferencesManager& m_preferences;
};

} // namespace voxlet
