#pragma once

#include "app/BuildEnvironment.h"
#include "local/LocalModelCatalog.h"
#include "local/LocalProcessRuntime.h"
#include "local/LocalProcessingService.h"
#include "local/LocalServerManager.h"
#include "platform/BundleInfo.h"
#include "platform/PrivateFolder.h"
#include "platform/network/URLSession.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace voxlet {

class PreferencesManager;

// What is on disk for the selected models.
struct LocalRuntimeDiagnostics {
    enum class ExecutableSource { bundled };

    std::optional<QString> whisperExecutablePath;
    std::optional<ExecutableSource> whisperExecutableSource;
    std::optional<QString> refinementExecutablePath;
    std::optional<ExecutableSource> refinementExecutableSource;
    std::optional<QString> whisperServerExecutablePath;
    std::optional<QString> llamaServerExecutablePath;
    QUrl whisperModelURL;
    QUrl llmModelURL;
    bool whisperModelExists = false;
    bool llmModelExists = false;

    QString engineStatus() const;
    QString whisperStatus() const;
    QString llmStatus() const;

    bool operator==(const LocalRuntimeDiagnostics&) const = default;
};

// A service for one dictation, with its hold on the server behind it (empty for a tool).
struct LocalSpeechServiceChoice {
    std::shared_ptr<LocalSpeechToTextServiceProtocol> service;
    LocalServerHold hold;
};

struct LocalRefinementServiceChoice {
    std::shared_ptr<LocalRefinementServiceProtocol> service;
    LocalServerHold hold;
};

// Where local processing finds its parts. The live one is the program's.
struct LocalProcessingEnvironment {
    BuildEnvironment build;
    const platform::BundleInfo* bundle = nullptr; // outlives the factory
    QString modelsDirectory;
    ActiveLocalModelCatalog* catalog = nullptr; // outlives the factory
    std::shared_ptr<LocalServerManager> servers;
    platform::PrivateFolder temporaryFolder{QString()};
    platform::NetworkSession session;
    std::chrono::milliseconds downloadTimeout{600000};

    static LocalProcessingEnvironment live();
};

// Decides whether local processing exists in this build, reports what is on disk, makes the
// selected models present and assembles the services of each local dictation. Main thread.
class LocalProcessingFactory {
public:
    explicit LocalProcessingFactory(LocalProcessingEnvironment environment);

    // The program's factory, over the live environment.
    static LocalProcessingFactory& shared();

    // "Voxlet/models" in the application-support folder.
    static QString
    defaultModelsDirectory(const platform::SystemInfo& system = platform::SystemInfo::live());
    static bool hasBundledRuntimes(const platform::BundleInfo& bundle);

    bool isAvailable() const;
    const QString& modelsDirectory() const;
    // Creates the models directory; throws platform::FileError.
    void ensureModelsDirectory() const;
    std::optional<QString> appBundleExecutablePath(const QString& name) const;
    std::optional<QString> appBundleModelURL(const QString& relativePath) const;

    // Make the selected model's file present (already there, copied from the bundle, or
    // downloaded and verified). The settings are read before the first suspension.
    QCoro::Task<> ensureWhisperModel(const PreferencesManager& preferences);
    QCoro::Task<> ensureLLMModel(const PreferencesManager& preferences);
    // One ensure per destination at a time: a second one for the same file awaits the first.
    QCoro::Task<> ensureModelFile(LocalModelDescriptor entry, QString label);

    LocalRuntimeDiagnostics runtimeDiagnostics(const PreferencesManager& preferences) const;

    // The services of one local dictation (settings read before the first suspension).
    QCoro::Task<std::shared_ptr<LocalProcessingService>>
    makeService(const PreferencesManager& preferences);

    // The halves of makeService. Speech: the server when it can be made ready, else the
    // command-line tool; fails without either. Refinement: never fails, carrying
    // "/usr/bin/false" without a runtime.
    QCoro::Task<LocalSpeechServiceChoice> makeSpeechService(LocalRuntimeDiagnostics diagnostics);
    QCoro::Task<LocalRefinementServiceChoice>
    makeRefinementService(LocalRuntimeDiagnostics diagnostics, LocalModelDescriptor model);

    // Stops both servers and the idle check, and waits until their children are reaped.
    QCoro::Task<> stopAllServers();

    // Downloads `url` to `destination` through a staging file, verifying the SHA-256 when given.
    QCoro::Task<> downloadModel(QUrl url, QString destination, QString label,
                                std::optional<QString> sha256);
    static void installModelFromAppBundle(const QString& source, const QString& destination);
    static QString sha256OfFile(const QString& path);

    static LocalServerConfiguration whisperServerConfiguration(QString executable, QString model);
    static LocalServerConfiguration llamaServerConfiguration(QString executable, QString model);

private:
    struct State {
        LocalProcessingEnvironment environment;
        QHash<QString, platform::SharedResult<void>> ensures; // by destination
    };

    static LocalRuntimeDiagnostics diagnosticsFor(const State& state, const QString& whisperId,
                                                  const QString& llmId);

    static QCoro::Task<> ensureFile(std::shared_ptr<State> state, LocalModelDescriptor entry,
                                    QString label);
    static QCoro::Task<> makePresent(std::shared_ptr<State> state, LocalModelDescriptor entry,
                                     QString label, QString destination);
    static QCoro::Task<> download(std::shared_ptr<State> state, QUrl url, QString destination,
                                  QString label, std::optional<QString> sha256);
    static QCoro::Task<LocalSpeechServiceChoice>
    speechService(std::shared_ptr<State> state, LocalRuntimeDiagnostics diagnostics,
                  std::shared_ptr<LocalProcessRuntime> runtime);
    static QCoro::Task<LocalRefinementServiceChoice>
    refinementService(std::shared_ptr<State> state, LocalRuntimeDiagnostics diagnostics,
                      LocalModelDescriptor model, std::shared_ptr<LocalProcessRuntime> runtime);
    static QCoro::Task<std::shared_ptr<LocalProcessingService>>
    assemble(std::shared_ptr<State> state, QString whisperId, QString llmId,
             bool refinementEnabled);

    std::shared_ptr<State> m_state;
};

} // namespace voxlet
