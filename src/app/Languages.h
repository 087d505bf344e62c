#pragma once

#include <QList>
#include <QString>

#include <concepts>
#include <optional>

namespace voxlet {

// The language the user speaks; `auto_` (raw value "auto") lets the services detect it.
// The settings store the language code, not the raw value.
enum class InputLanguage {
    auto_,
    english,
    spanish,
    french,
    german,
    portuguese,
    italian,
    japanese,
    korean,
    chinese,
    arabic,
    russian,
    dutch,
    polish,
    turkish,
    vietnamese,
    thai,
    indonesian,
    hindi,
    tamil,
    telugu,
    bengali,
    marathi,
    gujarati,
    kannada,
    malayalam,
    punjabi,
    urdu,
    swedish,
    danish,
    norwegian,
    finnish,
    greek,
    czech,
    hungarian,
    romanian,
    ukrainian,
    hebrew,
    persian,
    swahili,
    malay,
    filipino,
};

// The language refinement writes in; `auto_` means no translation. Same cases and order.
enum class OutputLanguage {
    auto_,
    english,
    spanish,
    french,
    german,
    portuguese,
    italian,
    japanese,
    korean,
    chinese,
    arabic,
    russian,
    dutch,
    polish,
    turkish,
    vietnamese,
    thai,
    indonesian,
    hindi,
    tamil,
    telugu,
    bengali,
    marathi,
    gujarati,
    kannada,
    malayalam,
    punjabi,
    urdu,
    swedish,
    danish,
    norwegian,
    finnish,
    greek,
    czech,
    hungarian,
    romanian,
    ukrainian,
    hebrew,
    persian,
    swahili,
    malay,
    filipino,
};

const QList<InputLanguage>& allInputLanguages();
const QList<OutputLanguage>& allOutputLanguages();

// The case name: "auto", "english", ..., "filipino".
QString rawValue(InputLanguage language);
QString rawValue(OutputLanguage language);
// Exactly the 42 case names (case-sensitive); any other text gives no language.
std::optional<InputLanguage> parseInputLanguage(const QString& rawValue);
std::optional<OutputLanguage> parseOutputLanguage(const QString& rawValue);

// The code sent to services and stored in the settings ("auto", "en", ...).
QString languageCode(InputLanguage language);
QString languageCode(OutputLanguage language);
// The English name shown in lists.
QString displayName(InputLanguage language);
QString displayName(OutputLanguage language);
// The language's name in that language.
QString nativeName(InputLanguage language);
QString nativeName(OutputLanguage language);

// The first case whose language code equals `code` exactly, else auto.
InputLanguage inputLanguageForCode(const QString& code);
OutputLanguage outputLanguageForCode(const QString& code);

// All cases of a language type, in table order (auto first).
template <typename L> const QList<L>& languageCases();
template <> inline const QList<InputLanguage>& languageCases<InputLanguage>() {
    return allInputLanguages();
}
template <> inline const QList<OutputLanguage>& languageCases<OutputLanguage>() {
    return allOutputLanguages();
}

// What the language picker needs of a language type.
template <typename L>
concept LanguageOption = requires(L language) {
    { languageCode(language) } -> std::same_as<QString>;
    { displayName(language) } -> std::same_as<QString>;
    { nativeName(language) } -> std::same_as<QString>;
    { languageCases<L>() } -> std::same_as<const QList<L>&>;
};

} // namespace voxlet
