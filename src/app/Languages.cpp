/*
 * Keeps the language names and codes in one table that serves both the input and the output
 * enumeration. An enumerator's numeric value is its row index, so the enumerations must list their
 * cases in the table's order, and a new language needs the same place in all three. Lookups by
 * text scan the rows, and lookups by case index them directly. The automatic case is row 0, and
 * its display and native names come from the functions below.
 */
#include "app/Languages.h"

#include <array>

namespace voxlet {

namespace {

// The names are null in the automatic row, so code that reads them has to deal with that case
// first.
struct LanguageRow {
    const char* rawValue;
    const char* code;
    const char* displayName;
    const char* nativeName;
};

// Every case in order; both enumerations share the rows (auto has names of its own).
constexpr std::array<LanguageRow, 42> languageTable{{
    {"auto", "auto", nullptr, nullptr}, // differs between the two types
    {"english", "en", "English", "English"},
    {"spanish", "es", "Spanish", "Español"},
    {"french", "fr", "French", "Français"},
    {"german", "de", "German", "Deutsch"},
    {"portuguese", "pt", "Portuguese", "Português"},
    {"italian", "it", "Italian", "Italiano"},
    {"japanese", "ja", "Japanese", "日本語"},
    {"korean", "ko", "Korean", "한국어"},
    {"chinese", "zh", "Chinese", "中文"},
    {"arabic", "ar", "Arabic", "العربية"},
    {"russian", "ru", "Russian", "Русский"},
    {"dutch", "nl", "Dutch", "Nederlands"},
    {"polish", "pl", "Polish", "Polski"},
    {"turkish", "tr", "Turkish", "Türkçe"},
    {"vietnamese", "vi", "Vietnamese", "Tiếng Việt"},
    {"thai", "th", "Thai", "ไทย"},
    {"indonesian", "id", "Indonesian", "Bahasa Indonesia"},
    {"hindi", "hi", "Hindi", "हिन्दी"},
    {"tamil", "ta", "Tamil", "தமிழ்"},
    {"telugu", "te", "Telugu", "తెలుగు"},
    {"bengali", "bn", "Bengali", "বাংলা"},
    {"marathi", "mr", "Marathi", "मराठी"},
    {"gujarati", "gu", "Gujarati", "ગુજરાતી"},
    {"kannada", "kn", "Kannada", "ಕನ್ನಡ"},
    {"malayalam", "ml", "Malayalam", "മലയാളം"},
    {"punjabi", "pa", "Punjabi", "ਪੰਜਾਬੀ"},
    {"urdu", "ur", "Urdu", "اردو"},
    {"swedish", "sv", "Swedish", "Svenska"},
    {"danish", "da", "Danish", "Dansk"},
    {"norwegian", "no", "Norwegian", "Norsk"},
    {"finnish", "fi", "Finnish", "Suomi"},
    {"greek", "el", "Greek", "Ελληνικά"},
    {"czech", "cs", "Czech", "Čeština"},
    {"hungarian", "hu", "Hungarian", "Magyar"},
    {"romanian", "ro", "Romanian", "Română"},
    {"ukrainian", "uk", "Ukrainian", "Українська"},
    {"hebrew", "he", "Hebrew", "עברית"},
    {"persian", "fa", "Persian", "فارسی"},
    {"swahili", "sw", "Swahili", "Kiswahili"},
    {"malay", "ms", "Malay", "Bahasa Melayu"},
    {"filipino", "tl", "Filipino", "Tagalog"},
}};

// Casts each row index to the enumeration, so the list has as many cases as the table has rows.
template <typename L> QList<L> makeCases() {
    QList<L> cases;
    for (size_t i = 0; i < languageTable.size(); ++i)
        cases.append(L(i));
    return cases;
}

// The match is exact and case-sensitive: "english" is found, "English" gives nothing.
template <typename L> std::optional<L> parseRaw(const QString& text) {
    for (size_t i = 0; i < languageTable.size(); ++i)
        if (text == QLatin1String(languageTable[i].rawValue))
            return L(i);
    return std::nullopt;
}

// An unknown code falls back to the automatic case instead of reporting failure. "es" matches row
// 2 and gives Spanish, while "en-US" matches no row and gives auto_.
template <typename L> L forCode(const QString& code) {
    for (size_t i = 0; i < languageTable.size(); ++i)
        if (code == QLatin1String(languageTable[i].code))
            return L(i);
    return L::auto_;
}

// There is no bounds check, so the index must come from a valid enumerator.
const LanguageRow& row(size_t index) {
    return languageTable[index];
}

} // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid and the order doesn't change.
const QList<InputLanguage>& allInputLanguages() {
    static const QList<InputLanguage> all = makeCases<InputLanguage>();
    return all;
}

const QList<OutputLanguage>& allOutputLanguages() {
    static const QList<OutputLanguage> all = makeCases<OutputLanguage>();
    return all;
}

QString rawValue(InputLanguage l) {
    return QString::fromLatin1(row(size_t(l)).rawValue);
}
QString rawValue(OutputLanguage l) {
    return QString::fromLatin1(row(size_t(l)).rawValue);
}

// Unlike the lookup by code, this tells an unrecognised value apart from a stored "auto": the
// first gives nothing, the second the automatic case.
std::optional<InputLanguage> parseInputLanguage(const QString& text) {
    return parseRaw<InputLanguage>(text);
}
std::optional<OutputLanguage> parseOutputLanguage(const QString& text) {
    return parseRaw<OutputLanguage>(text);
}

QString languageCode(InputLanguage l) {
    return QString::fromLatin1(row(size_t(l)).code);
}
QString languageCode(OutputLanguage l) {
    return QString::fromLatin1(row(size_t(l)).code);
}

// The automatic case returns before the table is read, and the wording differs by direction:
// "Auto-detect" for input, "Auto" for output.
QString displayName(InputLanguage l) {
    if (l == InputLanguage::auto_)
        return QStringLiteral("Auto-detect");
    return QString::fromUtf8(row(size_t(l)).displayName);
}
QString displayName(OutputLanguage l) {
    if (l == OutputLanguage::auto_)
        return QStringLiteral("Auto");
    return QString::fromUtf8(row(size_t(l)).displayName);
}

// The names are decoded as UTF-8 because many lie outside Latin-1; even "Español" would come out
// garbled if its bytes were read as Latin-1.
QString nativeName(InputLanguage l) {
    if (l == InputLanguage::auto_)
        return QStringLiteral("Automatic");
    return QString::fromUtf8(row(size_t(l)).nativeName);
}
// As this differs from the display name, the picker's row for the automatic output reads "Auto (No
// Translation)".
QString nativeName(OutputLanguage l) {
    if (l == OutputLanguage::auto_)
        return QStringLiteral("No Translation");
    return QString::fromUtf8(row(size_t(l)).nativeName);
}

// Callers can't tell an unknown code from "auto" here, since both give the automatic case.
InputLanguage inputLanguageForCode(const QString& code) {
    return forCode<InputLanguage>(code);
}
OutputLanguage outputLanguageForCode(const QString& code) {
    return forCode<OutputLanguage>(code);
}

} // namespace voxlet
