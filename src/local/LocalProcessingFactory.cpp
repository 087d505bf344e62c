/*
 * Gets model files onto disk and builds the speech and refinement services that use them.
 * makeService checks availability, reads the settings at once, then assembles: the speech model is
 * made present, the bundled tools and models are looked up, and each service is tied to a local
 * server or, failing that, to a command-line tool. The coroutines are given the shared State
 * instead of the factory, so they can outlive it. State also holds the table of running model
 * installs, through which calls for the same file share one piece of work.
 */
#include "local/LocalProcessingFactory.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "local/LocalModelSelection.h"
#include "local/LocalProcessRuntime.h"
#include "local/LocalProcessingError.h"
#include "platform/FileError.h"
#include "platform/async/Background.h"
#include "platform/network/DownloadTask.h"
#include "platform/network/URLError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace voxlet {

namespace {

using platform::logPublic;

const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalProcessingFactory"));
    return logger;
}

// These labels open the error messages, and whisperLabel is also compared in makePresent to choose
// a message, so a caller's label must match it exactly to count as speech.
const QString whisperLabel = QStringLiteral("Local Whisper");
const QString llmLabel = QStringLiteral("Local LLM");

// The preview slot is used for the file path or URL concerned, which the message then shows.
LocalProcessingError invalid(const QString& label, const QString& reason,
                             std::optional<QString> preview) {
    return LocalProcessingError(
        LocalProcessingError::InvalidResponse{label, reason, std::move(preview)});
}

// mkpath also succeeds when the folder is already there, so this can be called repeatedly.
void makeDirectory(const QString& path) {
    if (!QDir().mkpath(path))
        throw platform::FileError(QStringLiteral("could not create the folder %1").arg(path));
}

// The server is considered before the CLI, so with both binaries and no model the text is "Server
// binary found, model missing at ..." and not the CLI wording. The missing text is returned when
// neither binary exists.
QString statusText(const std::optional<QString>& server, const std::optional<QString>& cli,
                   bool modelExists, const QUrl& model, const QString& missing) {
    if (server)
        return modelExists
                   ? QStringLiteral("Ready (Server Mode)")
                   : QStringLiteral("Server binary found, model missing at ") + model.toLocalFile();
    if (cli)
        return modelExists ? QStringLiteral("Ready (CLI Mode)")
                           : QStringLiteral("Model missing at ") + model.toLocalFile();
    return missing;
}

LocalRuntimeProcessConfiguration refinementOffConfiguration() {
    LocalRuntimeProcessConfiguration configuration;
    configuration.taskLabel = llmLabel;
    configuration.executablePath = QStringLiteral("/usr/bin/false");
    configuration.timeoutSeconds = 12;
    return configuration;
}

// Carries an error raised before a coroutine began into a task, so callers meet it when they await
// and not at the call.
template <typename T> QCoro::Task<T> failedTask(std::exception_ptr error) {
    std::rethrow_exception(error);
    // Not reached, but it makes this function a coroutine. Without it the rethrow would leave
    // through the caller instead of being stored in the task.
    co_return T();
}

template <> QCoro::Task<> failedTask<void>(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

} // namespace

// Judges by the binaries alone and ignores whether the models exist. Both tasks must have the same
// kind of tool to be ready: whisper-server with llama-cli and nothing else gives "Partially
// Ready".
QString LocalRuntimeDiagnostics::engineStatus() const {
    if (whisperServerExecutablePath && llamaServerExecutablePath)
        return QStringLiteral("Ready (Server Mode)");
    if (whisperExecutablePath && refinementExecutablePath)
        return QStringLiteral("Ready (CLI Mode)");
    if (whisperServerExecutablePath || llamaServerExecutablePath || whisperExecutablePath ||
        refinementExecutablePath)
        return QStringLiteral("Partially Ready");
    return QStringLiteral("Runtime Missing");
}

QString LocalRuntimeDiagnostics::whisperStatus() const {
    return statusText(whisperServerExecutablePath, whisperExecutablePath, whisperModelExists,
                      whisperModelURL, QStringLiteral("Missing whisper-cli / whisper-server"));
}

QString LocalRuntimeDiagnostics::llmStatus() const {
    return statusText(llamaServerExecutablePath, refinementExecutablePath, llmModelExists,
                      llmModelURL, QStringLiteral("Missing llama-cli / llama-server"));
}

LocalProcessingEnvironment LocalProcessingEnvironment::live() {
    LocalProcessingEnvironment environment;
    environment.build = BuildEnvironment::current();
    // The bundle and the catalog are kept as plain pointers, so both objects must outlive every
    // factory made from this environment.
    environment.bundle = &platform::BundleInfo::main();
    environment.modelsDirectory = LocalProcessingFactory::defaultModelsDirectory();
    environment.catalog = &ActiveLocalModelCatalog::shared();
    environment.servers = LocalServerManager::shared();
    environment.temporaryFolder = localTemporaryFolder();
    // Read through servers, so it has to follow that assignment. The model downloads and the
    // server-backed services use this same session.
    environment.session = environment.servers->session();
    return environment;
}

// State sits behind a shared_ptr so that a running task can keep it alive after the factory is
// destroyed.
LocalProcessingFactory::LocalProcessingFactory(LocalProcessingEnvironment environment)
    : m_state(std::make_shared<State>(State{std::move(environment), {}})) {}

LocalProcessingFactory& LocalProcessingFactory::shared() {
    // Allocated once and not deleted, so the returned reference stays valid even while other
    // statics are destroyed at exit.
    static auto* factory = new LocalProcessingFactory(LocalProcessingEnvironment::live());
    return *factory;
}

// Computes the path without creating the folder: a support directory "/data" gives
// "/data/Voxlet/models".
QString LocalProcessingFactory::defaultModelsDirectory(const platform::SystemInfo& system) {
    return QDir(system.applicationSupportDirectory()).filePath(QStringLiteral("Voxlet/models"));
}

bool LocalProcessingFactory::hasBundledRuntimes(const platform::BundleInfo& bundle) {
    // The qualifier is needed: the bare name would find this member function first and call itself
    // without end.
    return voxlet::hasBundledRuntimes(bundle);
}

// All three conditions must hold; one of them failing makes the ensure methods and makeService
// answer with UnavailableInThisBuild.
bool LocalProcessingFactory::isAvailable() const {
    const BuildEnvironment& build = m_state->environment.build;
    return !build.isCompiledForAppStore && !build.isSandboxed && build.localRuntimesBundled;
}

const QString& LocalProcessingFactory::modelsDirectory() const {
    return m_state->environment.modelsDirectory;
}

void LocalProcessingFactory::ensureModelsDirectory() const {
    makeDirectory(modelsDirectory());
}

std::optional<QString> LocalProcessingFactory::appBundleExecutablePath(const QString& name) const {
    return m_state->environment.bundle->pathForAuxiliaryExecutable(name);
}

std::optional<QString>
LocalProcessingFactory::appBundleModelURL(const QString& relativePath) const {
    return m_state->environment.bundle->pathForBundledModel(relativePath);
}

// The synchronous steps (gate, settings, folder) run at the call, their errors delivered through
// the task as a coroutine's would be.
QCoro::Task<> LocalProcessingFactory::ensureWhisperModel(const PreferencesManager& preferences) {
    // Not a coroutine, so the preferences reference is used up before the return. The task gets a
    // copy of the catalog entry, and a later change of the setting does not affect it.
    try {
        if (!isAvailable())
            throw LocalProcessingError(LocalProcessingError::UnavailableInThisBuild{});
        ensureModelsDirectory();
        ActiveLocalModelCatalog& catalog = *m_state->environment.catalog;
        const LocalModelDescriptor entry =
            catalog.whisperModel(selectedLocalWhisperModel(preferences, catalog));
        return ensureFile(m_state, entry, whisperLabel);
    } catch (...) {
        return failedTask<void>(std::current_exception());
    }
}

QCoro::Task<> LocalProcessingFactory::ensureLLMModel(const PreferencesManager& preferences) {
    try {
        if (!isAvailable())
            throw LocalProcessingError(LocalProcessingError::UnavailableInThisBuild{});
        ensureModelsDirectory();
        ActiveLocalModelCatalog& catalog = *m_state->environment.catalog;
        const LocalModelDescriptor entry =
            catalog.llmModel(selectedLocalLlmModel(preferences, catalog));
        // From here the LLM model takes the same path as the speech model; the label tells them
        // apart in messages.
        return ensureFile(m_state, entry, llmLabel);
    } catch (...) {
        return failedTask<void>(std::current_exception());
    }
}

// Goes straight to the file, without the availability gate or the settings. makePresent creates
// the folders it needs.
QCoro::Task<> LocalProcessingFactory::ensureModelFile(LocalModelDescriptor entry, QString label) {
    return ensureFile(m_state, std::move(entry), std::move(label));
}

// Lets one caller do the work for a destination while later callers wait for that same result,
// including its error. The table is used without a lock, so calls must come from one thread.
QCoro::Task<> LocalProcessingFactory::ensureFile(std::shared_ptr<State> state,
                                                 LocalModelDescriptor entry, QString label) {
    const QString destination =
        QDir(state->environment.modelsDirectory).filePath(entry.relativePath);
    if (const auto running = state->ensures.constFind(destination);
        running != state->ensures.constEnd()) {
        // Copied out of the table before waiting: the first caller removes the entry when it
        // finishes, which would leave the iterator dangling.
        const platform::SharedResult<void> first = running.value();
        co_await first.get();
        co_return;
    }
    // A QCoro task starts running at the call, so the work may already be complete here. Then
    // there is nothing for others to wait for and no entry is made.
    const platform::SharedResult<void> work(makePresent(state, entry, label, destination));
    if (!work.isReady())
        state->ensures.insert(destination, work);
    // The error is held back so that the table entry is removed on failure too. If it stayed,
    // later calls would be handed the old failure instead of trying again.
    std::exception_ptr error;
    try {
        co_await work.get();
    } catch (...) {
        error = std::current_exception();
    }
    state->ensures.remove(destination);
    if (error)
        std::rethrow_exception(error);
}

// Tries the sources in order: a file already at the destination, a copy from the app bundle, then
// a download. An existing file is accepted by its presence; the checksum applies to downloads.
// With no source left it throws InvalidResponse.
QCoro::Task<> LocalProcessingFactory::makePresent(std::shared_ptr<State> state,
                                                  LocalModelDescriptor entry, QString label,
                                                  QString destination) {
    // This and the lambdas below capture by value, because they run in the background apart from
    // this frame.
    auto exists = [destination] { return QFileInfo::exists(destination); };
    if (co_await platform::runInBackground(std::move(exists)))
        co_return;
    // The entry's relative path may contain folders: "speech/a.bin" needs "speech" to exist under
    // the models folder before a bundled file can be copied there.
    auto makeParent = [destination] { makeDirectory(QFileInfo(destination).absolutePath()); };
    co_await platform::runInBackground(std::move(makeParent));
    if (const std::optional<QString> bundled =
            state->environment.bundle->pathForBundledModel(entry.relativePath)) {
        auto install = [source = *bundled, destination] {
            installModelFromAppBundle(source, destination);
        };
        co_await platform::runInBackground(std::move(install));
        co_return;
    }
    if (entry.downloadURL) {
        co_await download(state, *entry.downloadURL, destination, label, entry.sha256);
        co_return;
    }
    // Any label other than whisperLabel gets the LLM wording.
    const bool speech = label == whisperLabel;
    throw invalid(
        label,
        speech ? QStringLiteral("Whisper model file not found and no download URL is configured.")
               : QStringLiteral("Selected LLM model cannot be downloaded in-app. Choose "
                                "another model or add the file manually."),
        destination);
}

// Copies to a neighbouring ".copying" file and renames it at the end, so an interrupted copy does
// not leave a partial file under the final name, where makePresent would take it for a finished
// model. Blocks while copying, hence its run in the background.
void LocalProcessingFactory::installModelFromAppBundle(const QString& source,
                                                       const QString& destination) {
    const QString copying = destination + QStringLiteral(".copying");
    // QFile::copy refuses to overwrite, so a leftover from an interrupted install would otherwise
    // make this one fail.
    QFile::remove(copying);
    QFile input(source);
    if (!input.copy(copying))
        throw platform::FileError(QStringLiteral("could not copy %1 to %2: %3")
                                      .arg(source, copying, input.errorString()));
    // QFile::rename does not replace an existing file either, so the destination has to be cleared
    // first.
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        throw platform::FileError(QStringLiteral("could not remove %1").arg(destination));
    if (!QFile::rename(copying, destination))
        throw platform::FileError(
            QStringLiteral("could not move %1 to %2").arg(copying, destination));
}

// Returns the digest as 64 lower-case hex digits and throws FileError if the file cannot be opened
// or read through.
QString LocalProcessingFactory::sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::FileError(
            QStringLiteral("could not read %1: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        // Reads at most 1 MiB at a time so that a large model is not held in memory. A file of 2.5
        // MiB takes three reads with data, then an empty one ends the loop.
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    // An empty chunk can mean the end of the file or a read error. Without this check an error
    // would yield the digest of just the part read so far.
    if (file.error() != QFileDevice::NoError)
        throw platform::FileError(
            QStringLiteral("could not read %1: %2").arg(path, file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<> LocalProcessingFactory::downloadModel(QUrl url, QString destination, QString label,
                                                    std::optional<QString> sha256) {
    return download(m_state, std::move(url), std::move(destination), std::move(label),
                    std::move(sha256));
}

// Fetches to a temporary file, checks the HTTP status, then the checksum if one is given, and
// moves the file into place last. Failures are reported as InvalidResponse under the caller's
// label, and the failures after the fetch remove the temporary file first.
QCoro::Task<> LocalProcessingFactory::download(std::shared_ptr<State> state, QUrl url,
                                               QString destination, QString label,
                                               std::optional<QString> sha256) {
    const QString urlText = url.toString(QUrl::FullyEncoded);
    platform::URLRequest request;
    request.url = url;
    request.timeout = state->environment.downloadTimeout;
    platform::DownloadedFile downloaded;
    try {
        downloaded =
            co_await platform::downloadTask(state->environment.session, request, destination);
    } catch (const std::exception& error) {
        throw invalid(label,
                      QStringLiteral("Failed to download model: ") +
                          platform::localizedDescriptionOf(error),
                      urlText);
    }
    const QString temporary = downloaded.path;
    // A response without a status code counts as 200 and passes. A 404 is refused below, as is a
    // redirect status such as 304.
    const int status = downloaded.response.statusCode.value_or(200);
    if (status < 200 || status > 299) {
        QFile::remove(temporary);
        throw invalid(label, QStringLiteral("Failed to download model (HTTP %1).").arg(status),
                      urlText);
    }
    // Hashing comes before the install, so a file with the wrong digest does not reach the
    // destination. Without a given checksum this step is skipped.
    if (sha256) {
        auto hash = [temporary] { return sha256OfFile(temporary); };
        QString digest;
        std::optional<QString> hashFailure;
        try {
            digest = co_await platform::runInBackground(std::move(hash));
        } catch (const std::exception& error) {
            hashFailure = platform::localizedDescriptionOf(error);
        }
        if (hashFailure) {
            QFile::remove(temporary);
            throw invalid(label,
                          QStringLiteral("Downloaded model could not be verified: ") + *hashFailure,
                          urlText);
        }
        // sha256OfFile gives lower case, so the expected value is lowered to match: "AB12..."
        // equals "ab12...".
        if (digest != sha256->toLower()) {
            QFile::remove(temporary);
            throw invalid(label,
                          QStringLiteral("Downloaded model does not match its published checksum, "
                                         "so it was discarded."),
                          urlText);
        }
    }
    // Returns the problem as text instead of throwing, with nullopt for success. The file goes
    // first to a ".download" name beside the destination: that move may turn into a copy if the
    // temporary file lies on another volume, whereas the final rename stays within one folder.
    auto install = [temporary, destination]() -> std::optional<QString> {
        const QString staging = destination + QStringLiteral(".download");
        if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
            return QStringLiteral("could not create the folder of %1").arg(destination);
        QFile::remove(staging);
        if (QFileInfo::exists(destination) && !QFile::remove(destination))
            return QStringLiteral("could not remove %1").arg(destination);
        if (!QFile::rename(temporary, staging))
            return QStringLiteral("could not move the download to %1").arg(staging);
        if (!QFile::rename(staging, destination)) {
            // By now the download has its staging name, which the caller's removal of the
            // temporary path would miss.
            QFile::remove(staging);
            return QStringLiteral("could not move %1 to %2").arg(staging, destination);
        }
        return std::nullopt;
    };
    const std::optional<QString> saveFailure =
        co_await platform::runInBackground(std::move(install));
    if (saveFailure) {
        // Matters when the install stopped before the first move; after that move there is nothing
        // at this path and the call has no effect.
        QFile::remove(temporary);
        throw invalid(label, QStringLiteral("Downloaded model could not be saved: ") + *saveFailure,
                      destination);
    }
}

// Looks up the current selection without the availability gate and changes nothing on disk.
LocalRuntimeDiagnostics
LocalProcessingFactory::runtimeDiagnostics(const PreferencesManager& preferences) const {
    ActiveLocalModelCatalog& catalog = *m_state->environment.catalog;
    return diagnosticsFor(*m_state, selectedLocalWhisperModel(preferences, catalog),
                          selectedLocalLlmModel(preferences, catalog));
}

// Takes the model ids instead of the preferences, so assemble can use the ids read when
// makeService was called, even after waiting for a download.
LocalRuntimeDiagnostics LocalProcessingFactory::diagnosticsFor(const State& state,
                                                               const QString& whisperId,
                                                               const QString& llmId) {
    ActiveLocalModelCatalog& catalog = *state.environment.catalog;
    const platform::BundleInfo& bundle = *state.environment.bundle;
    const auto appBundleExecutablePath = [&bundle](const char* name) {
        return bundle.pathForAuxiliaryExecutable(QString::fromLatin1(name));
    };
    const QDir models(state.environment.modelsDirectory);
    LocalRuntimeDiagnostics diagnostics;
    diagnostics.whisperExecutablePath = appBundleExecutablePath("whisper-cli");
    if (diagnostics.whisperExecutablePath)
        diagnostics.whisperExecutableSource = LocalRuntimeDiagnostics::ExecutableSource::bundled;
    diagnostics.refinementExecutablePath = appBundleExecutablePath("llama-cli");
    if (diagnostics.refinementExecutablePath)
        diagnostics.refinementExecutableSource = LocalRuntimeDiagnostics::ExecutableSource::bundled;
    diagnostics.whisperServerExecutablePath = appBundleExecutablePath("whisper-server");
    diagnostics.llamaServerExecutablePath = appBundleExecutablePath("llama-server");
    // The URLs are filled in whether or not the files exist, since the status texts show the path
    // of a missing model.
    diagnostics.whisperModelURL =
        QUrl::fromLocalFile(models.filePath(catalog.whisperModel(whisperId).relativePath));
    diagnostics.llmModelURL =
        QUrl::fromLocalFile(models.filePath(catalog.llmModel(llmId).relativePath));
    diagnostics.whisperModelExists = QFileInfo::exists(diagnostics.whisperModelURL.toLocalFile());
    diagnostics.llmModelExists = QFileInfo::exists(diagnostics.llmModelURL.toLocalFile());
    return diagnostics;
}

// Listens on the loopback address, so other machines cannot reach it. Its port differs from the
// LLM server's 9877, which lets both run side by side.
LocalServerConfiguration LocalProcessingFactory::whisperServerConfiguration(QString executable,
                                                                            QString model) {
    return {QStringLiteral("Whisper Server"),
            std::move(executable),
            std::move(model),
            9876,
            QStringLiteral("127.0.0.1"),
            {}};
}

LocalServerConfiguration LocalProcessingFactory::llamaServerConfiguration(QString executable,
                                                                          QString model) {
    return {QStringLiteral("LLM Server"),
            std::move(executable),
            std::move(model),
            9877,
            QStringLiteral("127.0.0.1"),
            {}};
}

// Reads every setting before the task is returned, so the preferences need not outlive the call.
// Errors of these early steps arrive through the task, as in the ensure methods.
QCoro::Task<std::shared_ptr<LocalProcessingService>>
LocalProcessingFactory::makeService(const PreferencesManager& preferences) {
    try {
        if (!isAvailable())
            throw LocalProcessingError(LocalProcessingError::UnavailableInThisBuild{});
        ActiveLocalModelCatalog& catalog = *m_state->environment.catalog;
        const QString whisperId = selectedLocalWhisperModel(preferences, catalog);
        const QString llmId = selectedLocalLlmModel(preferences, catalog);
        const bool refinementEnabled =
            preferences.defaults().boolValue(prefs::localRefinementEnabled);
        ensureModelsDirectory();
        return assemble(m_state, whisperId, llmId, refinementEnabled);
    } catch (...) {
        return failedTask<std::shared_ptr<LocalProcessingService>>(std::current_exception());
    }
}

QCoro::Task<std::shared_ptr<LocalProcessingService>>
LocalProcessingFactory::assemble(std::shared_ptr<State> state, QString whisperId, QString llmId,
                                 bool refinementEnabled) {
    ActiveLocalModelCatalog& catalog = *state->environment.catalog;
    // Has to come before the diagnostics, which record whether the model file exists at that
    // moment; taken earlier, they would miss a model just downloaded. The LLM model is not fetched
    // here, so its flag tells what is already on disk.
    co_await ensureFile(state, catalog.whisperModel(whisperId), whisperLabel);
    const LocalRuntimeDiagnostics diagnostics = diagnosticsFor(*state, whisperId, llmId);
    // One runtime serves both services, which works because it holds no state of a run.
    const auto runtime = std::make_shared<LocalProcessRuntime>(state->environment.temporaryFolder);
    LocalSpeechServiceChoice speech = co_await speechService(state, diagnostics, runtime);
    LocalRefinementServiceChoice refinement;
    if (refinementEnabled) {
        refinement =
            co_await refinementService(state, diagnostics, catalog.llmModel(llmId), runtime);
    } else {
        // Never run: the pipeline does not refine with the switch off.
        refinement.service = std::make_shared<LocalCLIRefinementService>(
            runtime, refinementOffConfiguration(), state->environment.temporaryFolder);
    }
    // The holds move into the service and so share its lifetime. A choice that uses the command
    // line, or the switched-off refinement, contributes a default-constructed hold.
    std::vector<LocalServerHold> holds;
    holds.push_back(std::move(speech.hold));
    holds.push_back(std::move(refinement.hold));
    co_return std::make_shared<LocalProcessingService>(speech.service, refinement.service,
                                                       std::move(holds));
}

// Relies on the diagnostics it is given and does not look at the disk again, so they should be
// fresh. The service gets a runtime of its own.
QCoro::Task<LocalSpeechServiceChoice>
LocalProcessingFactory::makeSpeechService(LocalRuntimeDiagnostics diagnostics) {
    return speechService(
        m_state, std::move(diagnostics),
        std::make_shared<LocalProcessRuntime>(m_state->environment.temporaryFolder));
}

QCoro::Task<LocalRefinementServiceChoice>
LocalProcessingFactory::makeRefinementService(LocalRuntimeDiagnostics diagnostics,
                                              LocalModelDescriptor model) {
    return refinementService(
        m_state, std::move(diagnostics), std::move(model),
        std::make_shared<LocalProcessRuntime>(m_state->environment.temporaryFolder));
}

// Prefers the server when its binary and the model are both present, and falls back to whisper-cli
// if the server fails to start. With no usable tool or no model it throws, so a returned choice
// has its service set.
QCoro::Task<LocalSpeechServiceChoice>
LocalProcessingFactory::speechService(std::shared_ptr<State> state,
                                      LocalRuntimeDiagnostics diagnostics,
                                      std::shared_ptr<LocalProcessRuntime> runtime) {
    LocalSpeechServiceChoice choice;
    if (diagnostics.whisperServerExecutablePath && diagnostics.whisperModelExists) {
        const LocalServerConfiguration configuration = whisperServerConfiguration(
            *diagnostics.whisperServerExecutablePath, diagnostics.whisperModelURL.toLocalFile());
        std::optional<QString> failure;
        try {
            // If this throws, the hold keeps its default value and the CLI path below continues
            // with the same choice.
            choice.hold = co_await state->environment.servers->ensureWhisperServer(configuration);
            log().info("Using whisper-server for transcription");
            // The address comes from the configuration the server was started with, so the two
            // cannot disagree on the port.
            choice.service = std::make_shared<LocalSpeechToTextService>(configuration.baseURL(),
                                                                        state->environment.session);
            co_return choice;
        } catch (const std::exception& error) {
            failure = platform::localizedDescriptionOf(error);
        }
        log().error("whisper-server failed to start, falling back to CLI: {}", logPublic(*failure));
    }
    // The path field carries tool names here, so the message reads "Local Whisper runtime not
    // found at whisper-cli / whisper-server. ...".
    if (!diagnostics.whisperExecutablePath)
        throw LocalProcessingError(LocalProcessingError::ExecutableNotFound{
            whisperLabel, QStringLiteral("whisper-cli / whisper-server")});
    if (!diagnostics.whisperModelExists)
        throw invalid(whisperLabel, QStringLiteral("Whisper model file not found."),
                      diagnostics.whisperModelURL.toLocalFile());
    log().info("Using whisper-cli for transcription (CLI fallback)");
    LocalRuntimeProcessConfiguration configuration;
    configuration.taskLabel = whisperLabel;
    configuration.executablePath = *diagnostics.whisperExecutablePath;
    // The base arguments: -m names the model file and -t sets the number of threads whisper-cli
    // uses.
    configuration.arguments = {QStringLiteral("-m"), diagnostics.whisperModelURL.toLocalFile(),
                               QStringLiteral("-t"), QStringLiteral("4")};
    configuration.timeoutSeconds = 120;
    choice.service = std::make_shared<LocalCLISpeechToTextService>(
        std::move(runtime), configuration, state->environment.temporaryFolder);
    co_return choice;
}

// Follows the same order as speechService but does not throw when a tool or model is missing: it
// still returns a command-line service, and the failure shows up when that service runs.
QCoro::Task<LocalRefinementServiceChoice> LocalProcessingFactory::refinementService(
    std::shared_ptr<State> state, LocalRuntimeDiagnostics diagnostics, LocalModelDescriptor model,
    std::shared_ptr<LocalProcessRuntime> runtime) {
    LocalRefinementServiceChoice choice;
    if (diagnostics.llamaServerExecutablePath && diagnostics.llmModelExists) {
        const LocalServerConfiguration configuration = llamaServerConfiguration(
            *diagnostics.llamaServerExecutablePath, diagnostics.llmModelURL.toLocalFile());
        std::optional<QString> failure;
        try {
            choice.hold = co_await state->environment.servers->ensureLlamaServer(configuration);
            log().info("Using llama-server for refinement");
            choice.service = std::make_shared<LocalRefinementService>(configuration.baseURL(),
                                                                      state->environment.session);
            co_return choice;
        } catch (const std::exception& error) {
            failure = platform::localizedDescriptionOf(error);
        }
        log().error("llama-server failed to start, falling back to CLI: {}", logPublic(*failure));
    }
    LocalRuntimeProcessConfiguration configuration;
    configuration.taskLabel = llmLabel;
    // Without llama-cli the command becomes /usr/bin/false, which exists and exits non-zero, so a
    // refinement run ends in CommandFailed.
    configuration.executablePath =
        diagnostics.refinementExecutablePath.value_or(QStringLiteral("/usr/bin/false"));
    // For llama-cli, -c sets the context size in tokens and -n the most tokens to generate, so a
    // reply is cut at 64 tokens.
    configuration.arguments = {QStringLiteral("-m"), diagnostics.llmModelURL.toLocalFile(),
                               QStringLiteral("-c"), QStringLiteral("1024"),
                               QStringLiteral("-n"), QStringLiteral("64")};
    configuration.timeoutSeconds = 12;
    // A model without a prompt format of its own is prompted in the llama3 format.
    configuration.promptFormat = model.promptFormat.value_or(LocalPromptFormat::llama3);
    log().info("Using llama-cli for refinement (CLI fallback)");
    choice.service = std::make_shared<LocalCLIRefinementService>(
        std::move(runtime), configuration, state->environment.temporaryFolder);
    co_return choice;
}

// Acts on the server manager, which the live environment shares, so servers started through
// another user of that manager stop as well.
QCoro::Task<> LocalProcessingFactory::stopAllServers() {
    return m_state->environment.servers->stopAll();
}

} // namespace voxlet
