/*
 * Builds complete services from a folder that holds a chosen set of runtimes and checks which
 * transcription and refinement classes come out, how they are configured and what is logged. A
 * test calls makeFactory first, then writes model files or sets preferences, and only then calls
 * make() or asks for diagnostics. The service uses a server where one is available and otherwise
 * the command line. The fixture keeps its own handle on the server manager, so tests can look at
 * server state while the factory uses the same object.
 */
#include "local/LocalProcessingFactory.h"

#include "LocalTestSupport.h"
#include "app/PreferencesManager.h"
#include "local/LocalModelSelection.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace voxlet;
using E = LocalProcessingError;

namespace {

// Servers here take their fixed ports, 9876 and 9877.
class LocalProcessingFactoryTest : public ::testing::Test {
protected:
    // Can be called again within a test: folder and factory are replaced, while the catalogue,
    // server manager, preferences and captured logs carry over.
    void makeFactory(const QStringList& runtimeNames,
                     BuildEnvironment build = {false, false, true}) {
        folder = std::make_unique<test::LocalRuntimeFolder>(runtimeNames);
        LocalProcessingEnvironment environment;
        environment.build = build;
        environment.bundle = &folder->bundle();
        environment.modelsDirectory = folder->modelsPath();
        environment.catalog = &catalog;
        environment.servers = servers;
        environment.temporaryFolder = folder->workFolder();
        environment.session = platform::makeNetworkSession();
        factory = std::make_unique<LocalProcessingFactory>(environment);
    }
    // The JSON written as the model file steers the runtime started on it, for example its reply
    // or an early exit. The path has to be the one the default selection leads to, or the factory
    // would not find the file.
    QString whisperModel(const QJsonObject& script = {}) {
        return test::writeScript(folder->modelsPath() + "/whisper/ggml-tiny-q8_0.bin", script);
    }
    // The path is looked up in the catalogue, so a changed default entry needs no change here.
    QString llmModel(const QJsonObject& script = {}) {
        return test::writeScript(
            folder->modelsPath() + "/" + catalog.llmModel(QString()).relativePath, script);
    }
    // The long wait leaves time for servers to start, or to fail and be replaced by the command
    // line.
    std::shared_ptr<LocalProcessingService> make() {
        return test::runTask(factory->makeService(preferences), 15000);
    }
    QStringList factoryLog() { return logs.texts(QStringLiteral("LocalProcessingFactory")); }

    // A server left running would keep its fixed port and get in the way of the next test. This
    // also means that each test must have called makeFactory, since factory is null until then.
    void TearDown() override { test::runTask(factory->stopAllServers(), 10000); }

    // preferences shares this store, so a value set here later is what the factory sees. It must
    // be declared first because the initialiser of preferences uses it.
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    PreferencesManager preferences{defaults, BuildEnvironment{false, false, true}};
    ActiveLocalModelCatalog catalog{std::make_shared<test::InMemoryUserDefaults>(),
                                    ModelHostSettings{}};
    std::shared_ptr<LocalServerManager> servers = std::make_shared<LocalServerManager>();
    std::unique_ptr<test::LocalRuntimeFolder> folder;
    std::unique_ptr<LocalProcessingFactory> factory;
    test::LogCapture logs;
};

TEST_F(LocalProcessingFactoryTest, ServerModeTranscribesRefinesAndStampsTheUseAtTheEnd) {
    makeFactory({"whisper-server", "llama-server", "whisper-cli", "llama-cli"});
    // The blanks around the text are deliberate: the transcript is expected without them.
    whisperModel({{"reply_body", R"({"text":" hello world "})"}});
    // The reply has the shape of a chat completion, with the refined text in the message of the
    // first choice.
    llmModel({{"reply_body",
               QString::fromUtf8(
                   QJsonDocument(
                       QJsonObject{{"choices",
                                    QJsonArray{QJsonObject{
                                        {"message", QJsonObject{{"content", "Hello, world."}}}}}}})
                       .toJson())}});
    EXPECT_EQ(factory->runtimeDiagnostics(preferences).engineStatus(), "Ready (Server Mode)");
    auto service = make();
    EXPECT_EQ(factoryLog(), QStringList({"Using whisper-server for transcription",
                                         "Using llama-server for refinement"}));
    const auto* speech =
        dynamic_cast<LocalSpeechToTextService*>(service->speechToTextService().get());
    ASSERT_NE(speech, nullptr);
    // The address has no trailing slash.
    EXPECT_EQ(speech->serverBaseURL(), "http://127.0.0.1:9876");

    QFile audio(folder->path("rec.wav"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    // Four bytes are enough, because the reply comes from the model script and not from the audio.
    // The file is closed next so that its content is on disk before the service reads it.
    audio.write("RIFF");
    audio.close();
    const auto transcript = test::runTask(
        service->transcribe({QUrl::fromLocalFile(audio.fileName()), {}, {}, {}}), 10000);
    EXPECT_EQ(transcript.text, "hello world");
    const auto refined = test::runTask(service->refine(transcript.text, {}, {}, {}), 10000);
    EXPECT_EQ(refined.result, "Hello, world.");

    const auto stamped = servers->lastUsedAt(LocalServerKind::whisper);
    // The condition never holds, so this simply spends 20 ms. Without the pause both stamps could
    // be equal and the strict comparison below would fail.
    test::waitUntil([] { return false; }, 20);
    // Dropping the last reference must stamp the use, which makes the idle time count from the end
    // of the work. speech points into this service and must not be used from here on.
    service.reset();
    EXPECT_GT(servers->lastUsedAt(LocalServerKind::whisper), stamped);

    // The next dictation reuses both servers.
    auto next = make();
    // make() has run twice by now, yet only one launch is recorded for the model.
    EXPECT_EQ(test::standInLaunches(folder->modelsPath() + "/whisper/ggml-tiny-q8_0.bin").size(),
              1);
}

TEST_F(LocalProcessingFactoryTest, AFailingServerFallsBackToTheCommandLine) {
    makeFactory({"whisper-server", "whisper-cli", "llama-cli"});
    // The process exits after 200 ms, long before its 5000 ms load is over, so the start fails by
    // an early exit and not by running out of time.
    whisperModel({{"load_delay_ms", 5000}, {"exit_after_ms", 200}, {"exit_code", 1}});
    EXPECT_TRUE(LocalProcessingFactory::hasBundledRuntimes(folder->bundle()));
    // A mode is named only when both sides can run in it. There is no llama-server here, so server
    // mode is out, but both command-line tools are present.
    EXPECT_EQ(factory->runtimeDiagnostics(preferences).engineStatus(), "Ready (CLI Mode)");
    auto service = make();
    // The first line embeds the full description of the start error, so a change to that wording
    // also breaks this test.
    EXPECT_EQ(factoryLog(),
              QStringList({"whisper-server failed to start, falling back to CLI: Whisper Server "
                           "server failed to start. Server process exited before becoming healthy.",
                           "Using whisper-cli for transcription (CLI fallback)",
                           "Using llama-cli for refinement (CLI fallback)"}));
    const auto* speech =
        dynamic_cast<LocalCLISpeechToTextService*>(service->speechToTextService().get());
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->configuration().arguments,
              QStringList({"-m", folder->modelsPath() + "/whisper/ggml-tiny-q8_0.bin", "-t", "4"}));
    const auto* refinement =
        dynamic_cast<LocalCLIRefinementService*>(service->refinementService().get());
    ASSERT_NE(refinement, nullptr);
    EXPECT_EQ(refinement->configuration().executablePath, folder->runtimePath("llama-cli"));
    // mid(2) skips the first two arguments and compares the rest.
    EXPECT_EQ(refinement->configuration().arguments.mid(2),
              QStringList({"-c", "1024", "-n", "64"}));
    EXPECT_EQ(refinement->configuration().timeoutSeconds, 12);
}

// Transcription has only a server and refinement only a command-line tool, so neither mode covers
// both. The service is still built, each side with what it has.
TEST_F(LocalProcessingFactoryTest, ServerSpeechWithCommandLineRefinementIsPartlyReady) {
    makeFactory({"whisper-server", "llama-cli"});
    whisperModel();
    EXPECT_EQ(factory->runtimeDiagnostics(preferences).engineStatus(), "Partially Ready");
    auto service = make();
    EXPECT_NE(dynamic_cast<LocalSpeechToTextService*>(service->speechToTextService().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<LocalCLIRefinementService*>(service->refinementService().get()),
              nullptr);
}

TEST_F(LocalProcessingFactoryTest, RefinementSwitchedOffCarriesFalse) {
    makeFactory({"whisper-cli", "llama-server"});
    whisperModel();
    llmModel();
    // The llama server and its model are both in place, so this preference alone keeps refinement
    // from starting. It is set before make() because the choice is made while the service is
    // built.
    defaults->set(prefs::localRefinementEnabled, false);
    auto service = make();
    const auto* refinement =
        dynamic_cast<LocalCLIRefinementService*>(service->refinementService().get());
    ASSERT_NE(refinement, nullptr);
    // The service still gets a refinement part, but one whose command does nothing and exits with
    // a failure code.
    EXPECT_EQ(refinement->configuration().executablePath, "/usr/bin/false");
    EXPECT_EQ(refinement->configuration().timeoutSeconds, 12);
    EXPECT_EQ(servers->llamaStatus(), LocalServerStatus::stopped());
}

TEST_F(LocalProcessingFactoryTest, NoSpeechRuntimeOrModelIsAnError) {
    makeFactory({"whisper-server", "llama-cli"});
    // No model: the ensure finds no source first.
    const E missing = test::localErrorOf(factory->makeService(preferences));
    EXPECT_TRUE(std::holds_alternative<E::InvalidResponse>(missing.kind()));

    // This folder has no speech runtime either, yet the error names the build: the closed gate is
    // checked before the runtimes.
    makeFactory({"llama-cli"}, {false, false, false});
    const E closed = test::localErrorOf(factory->makeService(preferences));
    EXPECT_EQ(closed.kind(), E::Case(E::UnavailableInThisBuild{}));
}

TEST_F(LocalProcessingFactoryTest, StatusTexts) {
    // %1 and %2 mark the places of the Whisper and LLM model paths. They are filled in later
    // because each case gets a new folder.
    struct Case {
        QStringList runtimes;
        bool models;
        QString engine, whisper, llm;
    };
    // The engine text depends on the runtimes alone. The third case has no models and still reads
    // "Ready (Server Mode)", while the two model texts report what is absent.
    const Case cases[] = {
        {{},
         false,
         "Runtime Missing",
         "Missing whisper-cli / whisper-server",
         "Missing llama-cli / llama-server"},
        {{"whisper-cli", "llama-cli"},
         true,
         "Ready (CLI Mode)",
         "Ready (CLI Mode)",
         "Ready (CLI Mode)"},
        {{"whisper-server", "llama-server"},
         false,
         "Ready (Server Mode)",
         "Server binary found, model missing at %1",
         "Server binary found, model missing at %2"},
        {{"whisper-cli"},
         false,
         "Partially Ready",
         "Model missing at %1",
         "Missing llama-cli / llama-server"},
    };
    for (const Case& c : cases) {
        makeFactory(c.runtimes);
        if (c.models) {
            whisperModel();
            llmModel();
        }
        const LocalRuntimeDiagnostics diagnostics = factory->runtimeDiagnostics(preferences);
        const QString whisperPath = diagnostics.whisperModelURL.toLocalFile();
        const QString llmPath = diagnostics.llmModelURL.toLocalFile();
        EXPECT_EQ(diagnostics.engineStatus(), c.engine);
        // replace leaves a text without the marker unchanged, so the same line serves every case.
        // It edits in place, hence the copy of the constant.
        EXPECT_EQ(diagnostics.whisperStatus(), QString(c.whisper).replace("%1", whisperPath));
        EXPECT_EQ(diagnostics.llmStatus(), QString(c.llm).replace("%2", llmPath));
    }
    // A selection no longer in the catalogue describes the list's first entry.
    defaults->set(prefs::selectedLocalWhisperModel, QStringLiteral("gone"));
    // Only the end of the path is compared, since the folder before it differs from run to run.
    EXPECT_TRUE(factory->runtimeDiagnostics(preferences)
                    .whisperModelURL.toLocalFile()
                    .endsWith(catalog.current().whisper.first().relativePath));
}

} // namespace
