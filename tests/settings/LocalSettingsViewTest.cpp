/*
 * Drives LocalSettingsView as a user would, by clicking and picking in named widgets, and checks
 * the texts shown, the preferences stored and the state of the server manager. The fixture builds
 * the pane over a scratch runtimes folder, a model catalogue and a processing factory, which tests
 * adjust before calling pane(). The pane loads when shown and again when the settings revision
 * changes, so tests that alter preferences or the catalogue under an open pane raise the revision
 * afterwards. Downloads end later, so their results are awaited.
 */
#include "settings/LocalSettingsView.h"

#include "app/PreferencesManager.h"
#include "local/LocalModelSelection.h"
#include "local/LocalServerManager.h"
#include "local/LocalTestSupport.h"
#include "support/AppStateFixture.h"
#include "support/TaskRunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace voxlet {

// Test names and failures show the build, not its bytes (found by argument lookup).
[[maybe_unused]] static void PrintTo(const BuildEnvironment& b, std::ostream* out) {
    *out << (b.isCompiledForAppStore ? "AppStore" : b.isSandboxed ? "Sandboxed" : "NoRuntimes");
}

namespace {

// The positions are used by the default argument of pane(), which bundles all four; tests of
// partial bundles pass their own names.
const QString allRuntimes[] = {"whisper-cli", "whisper-server", "llama-cli", "llama-server"};

// Owns what the pane points to and rebuilds it at each pane() call. The preferences and the server
// manager stay the same across those calls, so one test can open several panes over the same
// stored values.
class LocalPane : public test::AppStateFixture {
protected:
    // The flags of a build where the local mode is possible: not for the App Store, not sandboxed,
    // and the last one set. UnavailableLocalPane replaces them.
    LocalPane() { buildEnvironment = {false, false, true}; }

    ~LocalPane() override {
        // The pane goes before the servers are stopped, so it is no longer there to react, and the
        // wait keeps a server started by a test from running on into the next one.
        m_pane.reset();
        test::runTask(servers->stopAll(), 10000);
    }

    // The pane over the test's runtimes folder, models folder and catalogue, shown.
    LocalSettingsView& pane(const QStringList& runtimes = {allRuntimes[0], allRuntimes[1],
                                                           allRuntimes[2], allRuntimes[3]},
                            bool shown = true) {
        // The old pane holds pointers to the factory and the catalogue replaced below, so it has
        // to be gone before either of them is.
        m_pane.reset();
        m_folder.emplace(runtimes);
        m_catalog.emplace(defaults, hostSettings);
        LocalProcessingEnvironment local;
        local.build = buildEnvironment;
        local.bundle = &m_folder->bundle();
        // Lets a test point the factory at another folder, such as one that cannot be made.
        // modelPath() does not follow this choice and keeps naming files in the runtimes folder's
        // own models folder.
        local.modelsDirectory =
            modelsDirectory.isEmpty() ? m_folder->modelsPath() : modelsDirectory;
        local.catalog = &*m_catalog;
        local.servers = servers;
        local.temporaryFolder = m_folder->workFolder();
        local.session = platform::makeNetworkSession();
        local.downloadTimeout = std::chrono::milliseconds(5000);
        m_factory = std::make_unique<LocalProcessingFactory>(local);
        // ensureWhisper is handed over here, so a test must set it before calling pane(). The last
        // member, left empty, is its counterpart for the language model.
        LocalSettingsView::Environment environment{
            m_factory.get(), &*m_catalog, servers, ensureWhisper, {}};
        m_pane = std::make_unique<LocalSettingsView>(appState(), environment);
        // Showing triggers the first load. Passing false leaves the pane in the state it has
        // before that load.
        if (shown)
            m_pane->show();
        return *m_pane;
    }
    // Removes just the pane; the factory, the catalogue and the folder live on, so a running
    // download can still be followed.
    void closePane() { m_pane.reset(); }

    QString modelPath(const LocalModelDescriptor& model) const {
        return m_folder->modelsPath() + u'/' + model.relativePath;
    }
    LocalModelCatalog catalog() { return m_catalog->current(); }
    // Resolves the stored choice against the catalogue at the time of the call, so the answer
    // changes after a pick or a replaced catalogue.
    LocalModelDescriptor selectedWhisper() {
        return m_catalog->whisperModel(
            selectedLocalWhisperModel(appState().preferencesManager(), *m_catalog));
    }
    LocalProcessingFactory& factory() { return *m_factory; }
    const test::LocalRuntimeFolder& folder() const { return *m_folder; }
    ActiveLocalModelCatalog& activeCatalog() { return *m_catalog; }

    // Looks below the current pane by object name; a failed lookup is reported with the name that
    // was asked for.
    template <typename W = QWidget> W* widget(const QString& name) const {
        W* found = find<W>(m_pane.get(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const QString& name) const { return widget<QLabel>(name)->text(); }
    // Asks whether the widget would be visible if the pane were, so the answer is also meaningful
    // for a pane that has not been shown.
    bool shows(const QString& name) const { return widget(name)->isVisibleTo(m_pane.get()); }
    // QComboBox sends activated for a user's choice but not for setCurrentIndex, so the signal is
    // sent by hand. It goes out even if the index stays the same, as when a user picks the current
    // entry again.
    void pick(const QString& picker, int index) {
        QComboBox* box = widget<QComboBox>(picker);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Stores the mode first and raises the revision second, so a pane that reloads on the new
    // revision already reads the new mode.
    void setProcessingMode(const QString& mode) {
        defaults->set(prefs::processingMode, mode);
        appState().setSettingsRevision(appState().settingsRevision() + 1);
    }

    // Read when pane() creates the catalogue, so it must be filled in before that call.
    ModelHostSettings hostSettings;
    QString modelsDirectory; // empty: the runtimes folder's
    std::shared_ptr<LocalServerManager> servers = std::make_shared<LocalServerManager>();
    LocalSettingsView::EnsureModel ensureWhisper;

private:
    // Members are destroyed from last to first, so the pane goes before the factory, and the
    // factory before the catalogue and the folder it was given. Keep this order when adding
    // members.
    std::optional<test::LocalRuntimeFolder> m_folder;
    std::optional<ActiveLocalModelCatalog> m_catalog;
    std::unique_ptr<LocalProcessingFactory> m_factory;
    std::unique_ptr<LocalSettingsView> m_pane;
};

// Runs with builds that cannot process locally. The constructor body runs after the base class's,
// so the parameter wins over the flags set there.
class UnavailableLocalPane : public LocalPane,
                             public testing::WithParamInterface<BuildEnvironment> {
protected:
    UnavailableLocalPane() { buildEnvironment = GetParam(); }
};

TEST_P(UnavailableLocalPane, ShowsOnlyTheMessage) {
    AppState& state = appState();
    // Taken after the app state exists, so the comparison at the end covers just what the view
    // does: it must store nothing, not even defaults.
    const QStringList storedBefore = defaults->storedKeys();
    LocalSettingsView view(state);
    view.show();
    // A revision change while the view is shown would make a working pane reload; here the message
    // must remain the sole content.
    appState().setSettingsRevision(5);
    EXPECT_FALSE(view.isLocalModePossible());
    const QList<QLabel*> labels = view.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(),
              "On-device processing isn't available in this version of nuvolet. Your speech "
              "is transcribed with nuvolet's cloud service.");
    EXPECT_TRUE(view.findChildren<QComboBox*>().isEmpty());
    EXPECT_TRUE(view.findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(defaults->storedKeys(), storedBefore);
}

// Each entry differs in a single flag from the build LocalPane uses, which shows that one unfit
// flag is enough to rule the local mode out.
INSTANTIATE_TEST_SUITE_P(Builds, UnavailableLocalPane,
                         testing::Values(BuildEnvironment{true, false, true},
                                         BuildEnvironment{false, true, true},
                                         BuildEnvironment{false, false, false}),
                         [](const testing::TestParamInfo<BuildEnvironment>& info) {
                             const BuildEnvironment& b = info.param;
                             return b.isCompiledForAppStore ? std::string("AppStore")
                                    : b.isSandboxed         ? std::string("Sandboxed")
                                                            : std::string("NoRuntimes");
                         });

TEST_F(LocalPane, BeforeItsFirstLoadTheRowsReadUnknown) {
    // With refinement off, the row's loaded text is "Disabled", which differs from "Unknown" and
    // so proves that the preference is not shown before the load.
    defaults->set(prefs::localRefinementEnabled, false);
    LocalSettingsView& view = pane({"whisper-server"}, false);
    EXPECT_EQ(text("engineStatus"), "Unknown");
    EXPECT_EQ(text("whisperStatus"), "Unknown");
    EXPECT_EQ(text("whisperServerStatus"), "Unknown");
    EXPECT_EQ(text("refinementStatus"), "Unknown");
    EXPECT_TRUE(shows("diagnosticsUnavailable"));
    EXPECT_FALSE(shows("modelsDirectory"));
    EXPECT_FALSE(shows("download-whisper-model"));
    EXPECT_FALSE(shows("whisperRuntimeWarning"));
    // The load happens here. With whisper-server as the one bundled runtime, the engine is just
    // partially ready.
    view.show();
    EXPECT_EQ(text("engineStatus"), "Partially Ready");
    EXPECT_EQ(text("whisperServerStatus"), "Stopped");
    EXPECT_EQ(text("refinementStatus"), "Disabled");
    EXPECT_FALSE(shows("diagnosticsUnavailable"));
    EXPECT_TRUE(shows("download-whisper-model"));
}

TEST_F(LocalPane, LoadsStoredValuesWithTheirFallbacks) {
    struct Case {
        QVariant stored;
        int minutes;
        int pickerIndex;
    };
    // Stored value, minutes in effect, picker index. Zero and negative values are raised to 1
    // minute, the entry at index 0. Seven is kept although the picker has no such entry, hence -1.
    // An invalid QVariant leaves nothing stored, so the default of 10 minutes at index 2 applies.
    const Case cases[] = {{0, 1, 0}, {-5, 1, 0}, {7, 7, -1}, {30, 30, 4}, {QVariant(), 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        defaults->set(prefs::idleUnloadMinutes, c.stored);
        defaults->set(prefs::idleUnloadEnabled, true);
        defaults->set(prefs::selectedLocalWhisperModel, "no-such-model");
        LocalSettingsView& view = pane();
        EXPECT_EQ(view.idleUnloadMinutes(), c.minutes);
        EXPECT_EQ(widget<QComboBox>("idleUnloadMinutes")->currentIndex(), c.pickerIndex);
        EXPECT_TRUE(shows("idleUnloadMinutes"));
        // The first catalogue entry stands in for an unknown id; nothing is written.
        EXPECT_EQ(view.selectedWhisperModel(), catalog().whisper.first().id);
        EXPECT_EQ(widget<QComboBox>("selectedWhisperModel")->currentIndex(), 0);
        EXPECT_EQ(defaults->object(prefs::selectedLocalWhisperModel), "no-such-model");
        // The raised or default minutes exist in the view alone: a stored -5 is still -5 after
        // loading, and a missing value stays missing.
        EXPECT_EQ(defaults->hasStoredValue(prefs::idleUnloadMinutes), c.stored.isValid());
        if (c.stored.isValid()) {
            EXPECT_EQ(defaults->object(prefs::idleUnloadMinutes), c.stored);
        }
        EXPECT_EQ(text("whisperModelDetail"), catalog().whisper.first().detail);
        // Nothing was stored for refinement, so this is its default.
        EXPECT_TRUE(widget<QCheckBox>("localRefinementEnabled")->isChecked());
    }
}

TEST_F(LocalPane, TheIdleControlsWriteAndConfigureTheServers) {
    defaults->set(prefs::idleUnloadMinutes, 7);
    pane();
    EXPECT_FALSE(shows("idleUnloadMinutes"));
    // The picker is hidden while idle unloading is off; this click stores the switch, passes the
    // setting to the servers and reveals the picker.
    widget<QCheckBox>("idleUnloadEnabled")->click();
    EXPECT_EQ(defaults->object(prefs::idleUnloadEnabled), true);
    EXPECT_TRUE(servers->idleUnloadEnabled());
    EXPECT_EQ(servers->idleUnloadSeconds(), 7 * 60); // the stored value, though no choice
    EXPECT_TRUE(shows("idleUnloadMinutes"));

    pick("idleUnloadMinutes", 0);
    EXPECT_EQ(defaults->object(prefs::idleUnloadMinutes), 1);
    EXPECT_EQ(servers->idleUnloadSeconds(), 60);
    // The entry at index 5 stands for 60 minutes; the preference holds minutes, while the manager
    // counts in seconds.
    pick("idleUnloadMinutes", 5);
    EXPECT_EQ(defaults->object(prefs::idleUnloadMinutes), 60);

    widget<QCheckBox>("idleUnloadEnabled")->click();
    EXPECT_EQ(defaults->object(prefs::idleUnloadEnabled), false);
    EXPECT_FALSE(servers->isIdleCheckRunning());
}

TEST_F(LocalPane, AModelPickStopsItsServerAndTheRowWaitsForARefresh) {
    LocalSettingsView& view = pane();
    const QString model = test::writeScript(folder().path("server-model.bin"));
    // Starts a server through the manager itself, so the pane has not heard of it and shows it
    // only after a refresh.
    LocalServerHold hold =
        test::runTask(servers->ensureWhisperServer({"Whisper Server",
                                                    folder().runtimePath("whisper-server"),
                                                    model,
                                                    test::freePort(),
                                                    "127.0.0.1",
                                                    {}}),
                      10000);
    // Giving up the hold does not end the server: the refresh that follows still finds it running.
    hold.release();
    widget<QPushButton>("refresh-runtime-status")->click();
    EXPECT_EQ(text("whisperServerStatus"), "Running");
    EXPECT_EQ(text("llamaServerStatus"), "Stopped");

    // The stored model again: no write, the server keeps running.
    pick("selectedWhisperModel", 0);
    EXPECT_FALSE(defaults->hasStoredValue(prefs::selectedLocalWhisperModel));
    EXPECT_EQ(servers->whisperStatus(), LocalServerStatus::running());

    // Another model makes the running server outdated, so the pick stops it at once. The status
    // row still shows the last refresh, while the detail text and the model path in the
    // diagnostics change immediately.
    pick("selectedWhisperModel", 2);
    const LocalModelDescriptor picked = catalog().whisper.at(2);
    EXPECT_EQ(defaults->object(prefs::selectedLocalWhisperModel), picked.id);
    EXPECT_EQ(servers->whisperStatus(), LocalServerStatus::stopped());
    EXPECT_EQ(text("whisperServerStatus"), "Running");
    EXPECT_EQ(text("whisperModelDetail"), picked.detail);
    EXPECT_EQ(view.runtimeDiagnostics()->whisperModelURL.toLocalFile(), modelPath(picked));
    widget<QPushButton>("refresh-runtime-status")->click();
    EXPECT_EQ(text("whisperServerStatus"), "Stopped");
}

TEST_F(LocalPane, RefinementOffDisablesTheLanguageModelParts) {
    // The runtime warnings appear in local mode only, so the mode is set before the pane loads.
    setProcessingMode("local");
    pane({"whisper-cli", "llama-cli"});
    EXPECT_TRUE(shows("refinementRuntimeWarning")); // no language model file yet
    EXPECT_TRUE(shows("download-llm-model"));
    EXPECT_TRUE(shows("llmModelDetail"));
    EXPECT_FALSE(shows("refinementOffCaption"));

    // Turning refinement off hides the warning about the language model but not the one for
    // Whisper, whose model file is missing as well.
    widget<QCheckBox>("localRefinementEnabled")->click();
    EXPECT_EQ(defaults->object(prefs::localRefinementEnabled), false);
    EXPECT_FALSE(widget<QComboBox>("selectedLlmModel")->isEnabled());
    EXPECT_FALSE(shows("llmModelDetail"));
    EXPECT_FALSE(shows("download-llm-model"));
    EXPECT_TRUE(shows("refinementOffCaption"));
    EXPECT_EQ(text("refinementStatus"), "Disabled");
    EXPECT_EQ(text("llamaServerStatus"), "Disabled");
    EXPECT_FALSE(shows("refinementRuntimeWarning"));
    EXPECT_TRUE(shows("whisperRuntimeWarning"));

    // A reload keeps it off.
    appState().setSettingsRevision(appState().settingsRevision() + 1);
    EXPECT_FALSE(widget<QCheckBox>("localRefinementEnabled")->isChecked());
}

TEST_F(LocalPane, RuntimeTextsAndWarningsFollowTheModeAndTheBundle) {
    struct Case {
        const char* name;
        QStringList runtimes;
        bool localMode;
        bool whisperFile;
        QString engine;
        bool whisperMissing, llamaMissing, whisperWarning, refinementWarning;
    };
    // No case creates a language model file, so the refinement warning shows in every local case,
    // even with llama-server bundled. The Whisper warning needs a missing runtime or a missing
    // file: the command-line case has whisper-cli but no file, so it warns without reporting the
    // runtime as missing. In the cloud case both runtimes are reported missing, yet neither
    // warning shows.
    const Case cases[] = {
        {"nothing bundled, local", {}, true, true, "Runtime Missing", true, true, true, true},
        {"nothing bundled, cloud", {}, false, true, "Runtime Missing", true, true, false, false},
        {"servers, local",
         {"whisper-server", "llama-server"},
         true,
         true,
         "Ready (Server Mode)",
         false,
         false,
         false,
         true},
        {"command-line tools, local",
         {"whisper-cli", "llama-cli"},
         true,
         false,
         "Ready (CLI Mode)",
         false,
         false,
         true,
         true},
        {"whisper-cli alone, local",
         {"whisper-cli"},
         true,
         true,
         "Partially Ready",
         false,
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setProcessingMode(c.localMode ? "local" : "subscription");
        LocalSettingsView& view = pane(c.runtimes);
        if (c.whisperFile) {
            // The path depends on the folder that pane() has just made, so the file can be written
            // only now; the pane loaded without it and needs the refresh to notice.
            test::writeScript(modelPath(selectedWhisper()));
            widget<QPushButton>("refresh-runtime-status")->click();
        }
        EXPECT_EQ(shows("modeNote"), !c.localMode);
        EXPECT_EQ(text("engineStatus"), c.engine);
        EXPECT_EQ(text("whisperStatus"), view.runtimeDiagnostics()->whisperStatus());
        EXPECT_EQ(text("refinementStatus"), view.runtimeDiagnostics()->llmStatus());
        EXPECT_EQ(text("modelsDirectory"), "Models directory: " + folder().modelsPath());
        EXPECT_FALSE(shows("diagnosticsUnavailable"));
        EXPECT_EQ(shows("whisperRuntimeMissing"), c.whisperMissing);
        EXPECT_EQ(shows("llamaRuntimeMissing"), c.llamaMissing);
        EXPECT_EQ(shows("whisperRuntimeWarning"), c.whisperWarning);
        EXPECT_EQ(shows("refinementRuntimeWarning"), c.refinementWarning);
        // The download is offered exactly when the model file is absent, whatever the mode or the
        // bundled runtimes.
        EXPECT_EQ(shows("download-whisper-model"), !c.whisperFile);
        QFile::remove(modelPath(selectedWhisper()));
    }
}

TEST_F(LocalPane, ADownloadWithoutSourceReportsAndCanBeRetried) {
    struct Case {
        const char* button;
        QString label;
        QString reason;
    };
    // The host settings are left empty, so neither selected model has a source to download from,
    // and each kind explains this in its own words.
    const Case cases[] = {
        {"download-whisper-model", "Local Whisper",
         "Whisper model file not found and no download URL is configured."},
        {"download-llm-model", "Local LLM",
         "Selected LLM model cannot be downloaded in-app. Choose another model or add the file "
         "manually."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        LocalSettingsView& view = pane();
        const LocalModelDescriptor model =
            c.label == "Local LLM" ? activeCatalog().llmModel(selectedLocalLlmModel(
                                         appState().preferencesManager(), activeCatalog()))
                                   : selectedWhisper();
        QPushButton* button = widget<QPushButton>(c.button);
        button->click();
        const QString expected =
            c.label + " returned an invalid response. " + c.reason + " output: " + modelPath(model);
        // The failure arrives after the click has returned. The message joins the label, the
        // reason and the path where the file was expected.
        ASSERT_TRUE(test::waitUntil([&] { return text("localDownloadMessage") == expected; }));
        EXPECT_FALSE(view.isDownloadingWhisperModel() || view.isDownloadingLlmModel());
        EXPECT_TRUE(shows(c.button));
        EXPECT_TRUE(button->isEnabled());
        // The message contains a file path, which must be shown as it is and not be read as
        // markup.
        EXPECT_EQ(widget<QLabel>("localDownloadMessage")->textFormat(), Qt::PlainText);
    }
}

TEST_F(LocalPane, AModelsFolderThatCannotBeMadeShowsTheFileError) {
    QTemporaryDir scratch;
    QFile plain(scratch.filePath("plain"));
    // Opening for writing creates an ordinary file, and a folder cannot be made beneath a file, so
    // creating "plain/models" fails.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    modelsDirectory = scratch.filePath("plain/models");
    pane();
    widget<QPushButton>("download-whisper-model")->click();
    // Any text other than the progress message means that the attempt has ended.
    ASSERT_TRUE(test::waitUntil(
        [&] { return text("localDownloadMessage") != "Downloading selected Whisper model…"; }));
    // Repeats the failing step directly to get the error's own description, so the test does not
    // depend on the wording for one platform.
    try {
        factory().ensureModelsDirectory();
        ADD_FAILURE() << "the models folder was made";
    } catch (const platform::LocalizedError& error) {
        EXPECT_EQ(text("localDownloadMessage"), error.localizedDescription());
    }
    EXPECT_TRUE(widget<QPushButton>("download-whisper-model")->isEnabled());
}

// A failed server's text carries the reason after the state; the other states have fixed texts.
TEST(LocalServerStatusText, NamesEachState) {
    EXPECT_EQ(LocalSettingsView::serverStatusText(LocalServerStatus::stopped()), "Stopped");
    EXPECT_EQ(LocalSettingsView::serverStatusText(LocalServerStatus::starting()), "Starting…");
    EXPECT_EQ(LocalSettingsView::serverStatusText(LocalServerStatus::running()), "Running");
    EXPECT_EQ(LocalSettingsView::serverStatusText(LocalServerStatus::failed("port in use")),
              "Failed: port in use");
}

TEST_F(LocalPane, ADoubleClickDownloadsOnce) {
    // The delayed answer keeps the download under way while the busy state is checked below.
    server.route("GET", "/models/speech.bin", [](const test::RecordedRequest&) {
        return test::HttpResponse::text(200, "speech").delayed(200);
    });
    int ensures = 0;
    // Counts the attempts and gives a copy of the selected model an address on the test server,
    // leaving the catalogue as it is. The factory then performs a real download.
    ensureWhisper = [this, &ensures](const PreferencesManager&) {
        ++ensures;
        LocalModelDescriptor model = selectedWhisper();
        model.downloadURL = server.url("/models/speech.bin");
        return factory().ensureModelFile(model, "Local Whisper");
    };
    LocalSettingsView& view = pane();
    QPushButton* whisper = widget<QPushButton>("download-whisper-model");
    QPushButton* llm = widget<QPushButton>("download-llm-model");
    whisper->click();
    EXPECT_TRUE(view.isDownloadingWhisperModel());
    EXPECT_EQ(whisper->text(), "Downloading Whisper…");
    EXPECT_FALSE(whisper->isEnabled());
    // One download blocks both buttons, not just its own.
    EXPECT_FALSE(llm->isEnabled());
    EXPECT_EQ(text("localDownloadMessage"), "Downloading selected Whisper model…");
    // The handlers are called directly because a disabled button ignores click(). Both calls must
    // return without starting anything, including the one for the other model.
    view.downloadSelectedWhisperModel(); // a second click reaching the handler
    view.downloadSelectedLlmModel();
    ASSERT_TRUE(test::waitUntil([&] { return !view.isDownloadingWhisperModel(); }));
    EXPECT_EQ(ensures, 1);
    EXPECT_EQ(server.requestCount("/models/speech.bin"), 1);
    EXPECT_EQ(text("localDownloadMessage"), "Whisper model downloaded.");
    EXPECT_FALSE(shows("download-whisper-model"));
    EXPECT_TRUE(llm->isEnabled());
    QFile file(modelPath(selectedWhisper()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "speech");
}

TEST_F(LocalPane, ClosingThePaneLetsTheDownloadFinish) {
    server.route("GET", "/models/speech.bin", [](const test::RecordedRequest&) {
        // Long enough for the pane to be closed before the answer comes.
        return test::HttpResponse::text(200, "speech").delayed(300);
    });
    ensureWhisper = [this](const PreferencesManager&) {
        LocalModelDescriptor model = selectedWhisper();
        model.downloadURL = server.url("/models/speech.bin");
        return factory().ensureModelFile(model, "Local Whisper");
    };
    pane();
    const QString destination = modelPath(selectedWhisper());
    widget<QPushButton>("download-whisper-model")->click();
    // Waits until the request has reached the server; closing earlier could test a download that
    // had not begun.
    ASSERT_TRUE(server.waitForRequests(1));
    closePane();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(destination); }));
    // The finished file is in the models folder and nothing temporary is left behind in the work
    // folder.
    EXPECT_TRUE(QDir(folder().workFolder().path()).isEmpty());
}

TEST_F(LocalPane, AReplacedCatalogueReloadsThePickers) {
    // The remote entry's address lies on this host and under "speech", so these settings have to
    // be in place before pane() builds the catalogue.
    hostSettings = {"models.example.com", "speech", "language"};
    LocalSettingsView& view = pane();
    const QJsonObject remote{
        {"schema", 1},
        {"whisper", QJsonArray{QJsonObject{{"id", "remote-speech"},
                                           {"name", "Remote Speech"},
                                           {"detail", "From the <b>server</b>"},
                                           {"url", "https://models.example.com/speech/remote.bin"},
                                           {"sizeBytes", 2000000},
                                           {"relativePath", "whisper/remote.bin"}}}}};
    ASSERT_TRUE(activeCatalog().applyRemoteConfig({{remoteModelCatalogKey, remote}}));
    // The catalogue has already changed; the new revision is what makes the open pane read it
    // again.
    appState().setSettingsRevision(appState().settingsRevision() + 1);
    QComboBox* picker = widget<QComboBox>("selectedWhisperModel");
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), "Remote Speech");
    // Nothing was picked, so the selection falls to the first entry of the new list, and the
    // diagnostics follow it to the new file path.
    EXPECT_EQ(view.selectedWhisperModel(), "remote-speech");
    EXPECT_EQ(text("whisperModelDetail"), "From the <b>server</b>");
    // Details can come from a remote catalogue, so tags in them are displayed literally.
    EXPECT_EQ(widget<QLabel>("whisperModelDetail")->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.runtimeDiagnostics()->whisperModelURL.toLocalFile(),
              folder().modelsPath() + "/whisper/remote.bin");
    EXPECT_EQ(widget<QComboBox>("selectedLlmModel")->count(), catalog().llm.size());
}

} // namespace
} // namespace voxlet
