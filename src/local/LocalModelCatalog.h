#pragma once

#include "local/LocalProcessingRecords.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace voxlet {

// One local model: where its file lives below the models directory, where it can be
// downloaded, and how it is shown.
struct LocalModelDescriptor {
    QString id;
    QString displayName;
    QString detail;
    QString relativePath;
    std::optional<QUrl> downloadURL;
    std::optional<LocalPromptFormat> promptFormat;
    std::optional<qint64> sizeBytes;
    std::optional<QString> sha256;

    bool operator==(const LocalModelDescriptor&) const = default;
};

size_t qHash(const LocalModelDescriptor& descriptor, size_t seed = 0);

// The speech models (`whisper`) and language models (`llm`), in display order.
struct LocalModelCatalog {
    QList<LocalModelDescriptor> whisper;
    QList<LocalModelDescriptor> llm;

    bool operator==(const LocalModelCatalog&) const = default;
};

// What a remote catalogue gave: each list absent when it held no valid entry.
struct RemoteModelCatalog {
    std::optional<QList<LocalModelDescriptor>> whisper;
    std::optional<QList<LocalModelDescriptor>> llm;

    bool operator==(const RemoteModelCatalog&) const = default;
};

// The model host and its accounts (build settings); the host is also the only one accepted
// for remote entries.
struct ModelHostSettings {
    QString host;
    QString whisperAccount;
    QString llmAccount;

    static ModelHostSettings
    fromBundle(const platform::BundleInfo& bundle = platform::BundleInfo::main());
};

// The key of the remote catalogue in the remote configuration's values.
inline constexpr const char* remoteModelCatalogKey = "models.local_catalog.macos";

// A JSON number that is not a boolean, finite, whole and of magnitude below 2^53; else none.
std::optional<qint64> jsonIntegerValue(const std::optional<QJsonValue>& value);

// Below 1,000,000,000 bytes: whole megabytes (half away from zero) + " MB"; else "%.1f GB".
QString formattedModelSize(qint64 sizeBytes);

bool modelListContains(const QList<LocalModelDescriptor>& list, const QString& id);

// The remote catalogue parser: none unless the value is an object with "schema" 1.
std::optional<RemoteModelCatalog> parseRemoteModelCatalog(const std::optional<QJsonValue>& value,
                                                          const QString& modelHost);

// The built-in lists, with download URLs on the model host (absent when the host or the account
// is not configured).
LocalModelCatalog builtInModelCatalog(const ModelHostSettings& settings);

// The built-in lists with each non-empty remote list of the configuration in its place.
LocalModelCatalog modelCatalogFromConfigs(const QJsonObject& configs,
                                          const ModelHostSettings& settings);

// The active catalogue, built on first use from the cached remote configuration and replaced
// when a new configuration is accepted. Thread-safe.
class ActiveLocalModelCatalog {
public:
    ActiveLocalModelCatalog(std::shared_ptr<platform::UserDefaults> defaults,
                            ModelHostSettings settings);

    // The process-wide catalogue over the standard user defaults and the bundle's settings.
    static ActiveLocalModelCatalog& shared();

    LocalModelCatalog current();
    // Stores the catalogue built from the configuration's values; true when it differs from the
    // previous one.
    bool applyRemoteConfig(const QJsonObject& configs);

    // The entry with that id, else the list's first entry.
    LocalModelDescriptor whisperModel(const QString& id);
    LocalModelDescriptor llmModel(const QString& id);

private:
    LocalModelCatalog fromCache() const;

    std::shared_ptr<platform::UserDefaults> m_defaults;
    ModelHostSettings m_settings;
    std::mutex m_mutex;
    std::optional<LocalModelCatalog> m_catalog; // guarded by m_mutex
};

} // namespace voxlet
