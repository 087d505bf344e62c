/*
 * Builds the lists of speech and language models from built-in tables and an optional remote JSON
 * catalogue. Remote entries are checked one by one, and an entry that fails is dropped without
 * spoiling its neighbours; a remote list replaces the built-in one only if something is left in
 * it. ActiveLocalModelCatalog holds the result behind a mutex, filling it on first use from the
 * cached configuration or when a new one is applied, and hands out copies. Both lists therefore
 * always have an entry, which the lookups by id need for their fallback.
 */
#include "local/LocalModelCatalog.h"

#include "app/Text.h"

#include "local/RemoteConfigCache.h"
#include "local/TextTrimming.h"

#include <QDir>
#include <QHashFunctions>
#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace voxlet {

namespace {

// One row of the tables below. The repository and downloadFile serve only to form the download
// URL, while relativePath is the local place; their file names may differ in case, as in the Gemma
// row. Size and checksum have no column, so built-in descriptors leave both unset.
struct BuiltInEntry {
    const char* id;
    const char* displayName;
    const char* detail;
    const char* relativePath;
    const char* repository;
    const char* downloadFile;
    std::optional<LocalPromptFormat> promptFormat;
};

// Order matters beyond display: the first row is what an unknown id falls back to.
const BuiltInEntry builtInWhisper[] = {
    {"whisper-tiny-multi-q8", "Whisper Tiny (Multilingual)",
     "Fastest • 44 MB • Good for lightweight dictation", "whisper/ggml-tiny-q8_0.bin",
     "whisper.cpp", "ggml-tiny-q8_0.bin", std::nullopt},
    {"whisper-base-multi-q8", "Whisper Base (Multilingual)", "Balanced • 78 MB • Better accuracy",
     "whisper/ggml-base-q8_0.bin", "whisper.cpp", "ggml-base-q8_0.bin", std::nullopt},
    {"whisper-small-multi-q8", "Whisper Small (Multilingual)", "Higher quality • 259 MB • Slower",
     "whisper/ggml-small-q8_0.bin", "whisper.cpp", "ggml-small-q8_0.bin", std::nullopt},
    {"whisper-medium-multi-q8", "Whisper Medium (Multilingual)",
     "High accuracy • 809 MB • Near cloud quality", "whisper/ggml-medium-q8_0.bin", "whisper.cpp",
     "ggml-medium-q8_0.bin", std::nullopt},
    {"whisper-large-v3-turbo-q8", "Whisper Large v3 Turbo",
     "Best accuracy • 874 MB • Same model as cloud providers",
     "whisper/ggml-large-v3-turbo-q8_0.bin", "whisper.cpp", "ggml-large-v3-turbo-q8_0.bin",
     std::nullopt},
};

// Each row needs a prompt format here, just as remote language models do; the first row is again
// the fallback.
const BuiltInEntry builtInLlm[] = {
    {"llama-3.2-1b-q4km", "Llama 3.2 1B", "Fastest local refinement option",
     "llm/llama-3.2-1b-instruct-q4_k_m.gguf", "Llama-3.2-1B-Instruct-Q4_K_M-GGUF",
     "llama-3.2-1b-instruct-q4_k_m.gguf", LocalPromptFormat::llama3},
    {"gemma-2-2b-it-q4km", "Gemma 2 2B", "Higher quality refinement with more memory use",
     "llm/gemma-2-2b-it-q4_k_m.gguf", "gemma-2-2b-it-GGUF", "gemma-2-2b-it-Q4_K_M.gguf",
     LocalPromptFormat::gemma},
    {"phi-3.5-mini-instruct-q4km", "Phi 3.5 Mini", "Balanced speed and quality",
     "llm/phi-3.5-mini-instruct-q4_k_m.gguf", "Phi-3.5-mini-instruct-GGUF",
     "Phi-3.5-mini-instruct-Q4_K_M.gguf", LocalPromptFormat::phi3},
    {"llama-3.1-8b-instruct-q4km", "Llama 3.1 8B",
     "High quality refinement • 4.9 GB • Best local accuracy",
     "llm/llama-3.1-8b-instruct-q4_k_m.gguf", "Meta-Llama-3.1-8B-Instruct-GGUF",
     "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf", LocalPromptFormat::llama3},
};

// N is deduced from the array, so a new table row is picked up without a count to maintain.
template <size_t N>
QList<LocalModelDescriptor> builtInList(const BuiltInEntry (&entries)[N], const QString& host,
                                        const QString& account) {
    QList<LocalModelDescriptor> list;
    for (const BuiltInEntry& entry : entries) {
        LocalModelDescriptor descriptor;
        descriptor.id = QString::fromUtf8(entry.id);
        descriptor.displayName = QString::fromUtf8(entry.displayName);
        descriptor.detail = QString::fromUtf8(entry.detail);
        descriptor.relativePath = QString::fromUtf8(entry.relativePath);
        descriptor.promptFormat = entry.promptFormat;
        // Without a host or account the model is still listed, only with no downloadURL. Otherwise
        // the URL path is account, repository, "resolve/main" and file, so the Gemma row ends in
        // "gemma-2-2b-it-GGUF/resolve/main/gemma-2-2b-it-Q4_K_M.gguf".
        if (!host.isEmpty() && !account.isEmpty()) {
            const QUrl url(QStringLiteral("https://") + host + QLatin1Char('/') + account +
                           QLatin1Char('/') + QString::fromUtf8(entry.repository) +
                           QStringLiteral("/resolve/main/") +
                           QString::fromUtf8(entry.downloadFile));
            if (url.isValid())
                descriptor.downloadURL = url;
        }
        list.append(descriptor);
    }
    return list;
}

bool isLowerAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Accepts 1 to 64 characters of lowercase ASCII letters, digits, and, after the first position,
// dots, underscores and hyphens. "phi-3.5-mini" passes; "-phi" and "Phi" do not.
bool isValidId(const QString& id) {
    const QByteArray bytes = id.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 64)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        const bool allowed = isLowerAlnum(c) || (i > 0 && (c == u'.' || c == u'_' || c == u'-'));
        if (!allowed)
            return false;
    }
    return true;
}

bool isValidDownloadURL(const QString& text, const QString& modelHost) {
    // Without a configured host no URL is accepted (an empty host would match a URL without one).
    if (modelHost.isEmpty())
        return false;
    const QByteArray bytes = text.toUtf8();
    // Lets through printable ASCII without the space, so anything else must arrive
    // percent-encoded. Checked on the raw text, before QUrl can normalise it.
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x21 || b > 0x7E)
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    // Only the URL's host is lowercased; modelHost is compared as it stands and so has to be in
    // lowercase to match.
    if (url.host().toLower() != modelHost)
        return false;
    // port() is -1 only when no port is written, so even an explicit 443 is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return false;
    // A bare "/" has size 1 and fails; something must follow the slash.
    if (url.path(QUrl::FullyEncoded).size() < 2)
        return false;
    // Parses the encoded form again and repeats the scheme and host tests, so the URL still names
    // the same host once written out.
    const QUrl formed(url.toString(QUrl::FullyEncoded));
    return formed.isValid() && formed.scheme().toLower() == QLatin1String("https") &&
           formed.host().toLower() == modelHost;
}

// Accepts a relative path of at most 200 bytes and four components, such as
// "whisper/ggml-tiny-q8_0.bin" with two.
bool isValidRelativePath(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 200)
        return false;
    if (path.startsWith(QLatin1Char('/')))
        return false;
    // Empty parts are kept so that "a//b" and "a/" show up as empty components and are refused
    // below.
    const QStringList components = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (components.size() > 4)
        return false;
    for (const QString& component : components) {
        // The leading-dot test rules out "." and ".." as well as hidden names.
        if (component.isEmpty() || component.startsWith(QLatin1Char('.')))
            return false;
        for (QChar ch : component) {
            const char16_t c = ch.unicode();
            const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                                 (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
            if (!allowed)
                return false;
        }
    }
    // A second check on the path as a whole: cleanPath works on the text alone, so "/models" is a
    // nominal root that need not exist. The slash in the comparison keeps a sibling such as
    // "/models2" from matching.
    const QString directory = QStringLiteral("/models");
    const QString standardised = QDir::cleanPath(directory + QLatin1Char('/') + path);
    return standardised.startsWith(directory + QLatin1Char('/'));
}

// Takes lowercase hex only; a checksum in capitals is refused, not converted.
bool isValidSha256(const QString& text) {
    if (text.size() != 64)
        return false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Keeps an absent key (no value) apart from a key that is present with a JSON null.
std::optional<QJsonValue> member(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        return std::nullopt;
    return it.value();
}

// Gives a descriptor only if each required field passes. A missing detail is tolerated, and a
// checksum may be left out.
std::optional<LocalModelDescriptor> parseEntry(const QJsonValue& value, bool isLanguageModel,
                                               const QString& modelHost) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject entry = value.toObject();
    const QJsonValue id = entry.value(QLatin1String("id"));
    if (!id.isString() || !isValidId(id.toString()))
        return std::nullopt;
    const QJsonValue name = entry.value(QLatin1String("name"));
    if (!name.isString())
        return std::nullopt;
    const QJsonValue url = entry.value(QLatin1String("url"));
    if (!url.isString() || !isValidDownloadURL(url.toString(), modelHost))
        return std::nullopt;
    const std::optional<qint64> size = jsonIntegerValue(member(entry, "sizeBytes"));
    // Both bounds are inclusive: 1,000,000 bytes passes and 999,999 does not.
    if (!size || *size < 1'000'000 || *size > 8'000'000'000LL)
        return std::nullopt;
    const QJsonValue relativePath = entry.value(QLatin1String("relativePath"));
    if (!relativePath.isString() || !isValidRelativePath(relativePath.toString()))
        return std::nullopt;
    // Trimmed before it is measured, so a name made of whitespace becomes empty and fails the
    // lower limit.
    const QString trimmedName = trimmedNonEmpty(name.toString()).value_or(QString());
    const qsizetype nameLength = text::characterCount(trimmedName);
    if (nameLength < 1 || nameLength > 80)
        return std::nullopt;
    std::optional<QString> sha256;
    const QJsonValue checksum = entry.value(QLatin1String("sha256"));
    // Missing or null means no checksum. One that is present but malformed rejects the whole
    // entry, so it cannot pass as an entry that never had one.
    if (!checksum.isUndefined() && !checksum.isNull()) {
        if (!checksum.isString() || !isValidSha256(checksum.toString()))
            return std::nullopt;
        sha256 = checksum.toString();
    }
    std::optional<LocalPromptFormat> promptFormat;
    // Required and checked for language models; for speech models the field is not even read.
    if (isLanguageModel) {
        const QJsonValue format = entry.value(QLatin1String("promptFormat"));
        if (!format.isString())
            return std::nullopt;
        promptFormat = localPromptFormatFromString(format.toString());
        if (!promptFormat)
            return std::nullopt;
    }
    QString detail;
    const QJsonValue detailValue = entry.value(QLatin1String("detail"));
    if (detailValue.isString())
        detail = text::truncateToCharacters(
            trimmedNonEmpty(detailValue.toString()).value_or(QString()), 200);
    // A detail that is missing, blank or not a string is replaced by the size, so 44,000,000 bytes
    // shows as "44 MB".
    if (detail.isEmpty())
        detail = formattedModelSize(*size);

    LocalModelDescriptor descriptor;
    descriptor.id = id.toString();
    descriptor.displayName = trimmedName;
    descriptor.detail = detail;
    descriptor.relativePath = relativePath.toString();
    descriptor.downloadURL = QUrl(url.toString());
    descriptor.promptFormat = promptFormat;
    descriptor.sizeBytes = size;
    descriptor.sha256 = sha256;
    return descriptor;
}

// Collects the valid entries of one list in their JSON order. The paths set belongs to the caller
// and spans both lists, so two models cannot claim the same file.
std::optional<QList<LocalModelDescriptor>> parseList(const QJsonObject& catalog, const char* key,
                                                     bool isLanguageModel, QSet<QString>& paths,
                                                     const QString& modelHost) {
    const QJsonValue array = catalog.value(QLatin1String(key));
    QList<LocalModelDescriptor> list;
    if (array.isArray()) {
        // Ids need to be unique only within one list, unlike paths.
        QSet<QString> ids;
        for (const QJsonValue& value : array.toArray()) {
            const std::optional<LocalModelDescriptor> entry =
                parseEntry(value, isLanguageModel, modelHost);
            if (!entry || ids.contains(entry->id))
                continue;
            // Compared in lowercase, because "llm/A.gguf" and "llm/a.gguf" would be one file on a
            // case-insensitive file system. The first entry wins, and a skipped one reserves
            // neither id nor path.
            const QString path = entry->relativePath.toLower();
            if (paths.contains(path))
                continue;
            ids.insert(entry->id);
            paths.insert(path);
            list.append(*entry);
        }
    }
    // An empty result becomes none, which makes the caller keep the built-in list.
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

} // namespace

size_t qHash(const LocalModelDescriptor& d, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, d.id);
    seed = combine(seed, d.displayName);
    seed = combine(seed, d.detail);
    seed = combine(seed, d.relativePath);
    seed = combine(seed, d.downloadURL ? d.downloadURL->toString() : QString());
    // Shifted by one so that an enumerator with value 0 differs from an absent format.
    seed = combine(seed, d.promptFormat ? int(*d.promptFormat) + 1 : 0);
    seed = combine(seed, d.sizeBytes.value_or(-1));
    seed = combine(seed, d.sha256.value_or(QString()));
    return seed;
}

// A missing bundle value becomes an empty string. An empty host leaves built-in models without
// URLs and refuses each remote entry; an empty account affects only its own built-in list.
ModelHostSettings ModelHostSettings::fromBundle(const platform::BundleInfo& bundle) {
    return {bundle.infoValue(QStringLiteral("VoxletModelHost")).value_or(QString()),
            bundle.infoValue(QStringLiteral("VoxletModelWhisperAccount")).value_or(QString()),
            bundle.infoValue(QStringLiteral("VoxletModelLlmAccount")).value_or(QString())};
}

std::optional<qint64> jsonIntegerValue(const std::optional<QJsonValue>& value) {
    if (!value || !value->isDouble())
        return std::nullopt;
    // From 2^53 on, a double can no longer represent every whole number, so such values are
    // refused. The limit also keeps the cast to qint64 in range: 3.0 gives 3, while 3.5 gives
    // none.
    const double number = value->toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) >= 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Units are decimal: 4,900,000,000 gives "4.9 GB". The unit is chosen before rounding, so
// 999,999,999 gives "1000 MB".
QString formattedModelSize(qint64 sizeBytes) {
    if (sizeBytes < 1'000'000'000LL)
        return QString::number(qint64(std::round(double(sizeBytes) / 1e6))) + QStringLiteral(" MB");
    return QString::asprintf("%.1f GB", double(sizeBytes) / 1e9);
}

bool modelListContains(const QList<LocalModelDescriptor>& list, const QString& id) {
    return std::any_of(list.begin(), list.end(),
                       [&](const LocalModelDescriptor& d) { return d.id == id; });
}

std::optional<RemoteModelCatalog> parseRemoteModelCatalog(const std::optional<QJsonValue>& value,
                                                          const QString& modelHost) {
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject catalog = value->toObject();
    // A schema that is missing or not a whole number yields none, which never equals 1, so it is
    // refused like a different number.
    if (jsonIntegerValue(member(catalog, "schema")) != 1)
        return std::nullopt;
    QSet<QString> paths;
    RemoteModelCatalog result;
    // Parsed before llm with the same paths set, so when both lists name one file the speech model
    // keeps it.
    result.whisper = parseList(catalog, "whisper", false, paths, modelHost);
    result.llm = parseList(catalog, "llm", true, paths, modelHost);
    return result;
}

LocalModelCatalog builtInModelCatalog(const ModelHostSettings& settings) {
    return {builtInList(builtInWhisper, settings.host, settings.whisperAccount),
            builtInList(builtInLlm, settings.host, settings.llmAccount)};
}

LocalModelCatalog modelCatalogFromConfigs(const QJsonObject& configs,
                                          const ModelHostSettings& settings) {
    LocalModelCatalog catalog = builtInModelCatalog(settings);
    const std::optional<RemoteModelCatalog> remote =
        parseRemoteModelCatalog(member(configs, remoteModelCatalogKey), settings.host);
    // The two lists are replaced independently and as a whole, never merged. With valid speech
    // entries but no valid language entries, the result is the remote whisper list beside the
    // built-in llm list.
    if (remote && remote->whisper && !remote->whisper->isEmpty())
        catalog.whisper = *remote->whisper;
    if (remote && remote->llm && !remote->llm->isEmpty())
        catalog.llm = *remote->llm;
    return catalog;
}

ActiveLocalModelCatalog::ActiveLocalModelCatalog(std::shared_ptr<platform::UserDefaults> defaults,
                                                 ModelHostSettings settings)
    : m_defaults(std::move(defaults)), m_settings(std::move(settings)) {}

ActiveLocalModelCatalog& ActiveLocalModelCatalog::shared() {
    // A function-local static is built once, on the first call, even if several threads arrive
    // together.
    static ActiveLocalModelCatalog catalog(platform::UserDefaults::standard(),
                                           ModelHostSettings::fromBundle());
    return catalog;
}

// Without a cached snapshot an empty object stands in, which yields the built-in lists. It takes
// no lock itself; both callers already hold m_mutex, which is not recursive.
LocalModelCatalog ActiveLocalModelCatalog::fromCache() const {
    const std::optional<RemoteConfigCache::Snapshot> snapshot =
        RemoteConfigCache::load(*m_defaults);
    return modelCatalogFromConfigs(snapshot ? snapshot->configs : QJsonObject(), m_settings);
}

LocalModelCatalog ActiveLocalModelCatalog::current() {
    std::lock_guard lock(m_mutex);
    if (!m_catalog)
        m_catalog = fromCache();
    return *m_catalog;
}

bool ActiveLocalModelCatalog::applyRemoteConfig(const QJsonObject& configs) {
    // Built before locking, since it needs only the argument and m_settings, so readers are not
    // held up by the parsing.
    LocalModelCatalog next = modelCatalogFromConfigs(configs, m_settings);
    std::lock_guard lock(m_mutex);
    // If nothing was loaded yet, the comparison is with what the cache holds now. On that first
    // use, a cache already updated to these configs would make the result false.
    const LocalModelCatalog previous = m_catalog ? *m_catalog : fromCache();
    const bool changed = previous.whisper != next.whisper || previous.llm != next.llm;
    // Must follow the comparison, because next is empty of its content after the move.
    m_catalog = std::move(next);
    return changed;
}

// Searches a copy, so a catalogue applied meanwhile cannot disturb the loop. current() takes
// m_mutex, so this must not be called with it held.
LocalModelDescriptor ActiveLocalModelCatalog::whisperModel(const QString& id) {
    const LocalModelCatalog catalog = current();
    for (const LocalModelDescriptor& d : catalog.whisper)
        if (d.id == id)
            return d;
    return catalog.whisper.first();
}

LocalModelDescriptor ActiveLocalModelCatalog::llmModel(const QString& id) {
    const LocalModelCatalog catalog = current();
    for (const LocalModelDescriptor& d : catalog.llm)
        if (d.id == id)
            return d;
    // first() requires a non-empty list, which the built-in table guarantees when no remote list
    // applies.
    return catalog.llm.first();
}

} // namespace voxlet
