/*
 * Supplies the services, settings readings and small conversions that the dictations share.
 * Missing environment entries are filled in once, at construction, and the heavier services are
 * built from that environment or from the app state when first asked for. Both consent and trace
 * work on the completed environment. The helpers in the inner namespace keep no pipeline state and
 * can be called at any time.
 */
#include "dictation/DictationPipeline.h"

#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "audio/AudioRecorder.h"
#include "backend/APIError.h"
#include "backend/AppToneDetector.h"
#include "backend/RefinementService.h"
#include "backend/TranscriptionService.h"
#include "dictation/Dictation.h"
#include "insertion/TextInsertionManager.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/async/StartTask.h"

#include <cmath>

namespace voxlet {

namespace {

// The environment with its live defaults filled in.
RecordingControllerEnvironment completed(RecordingControllerEnvironment env) {
    // Fills in empty entries only, so whatever the caller supplied wins. The two permission
    // callbacks get no default here; isTrusted() and mayPostEvents() read an empty one as no.
    if (!env.defaults)
        env.defaults = platform::UserDefaults::standard();
    if (!env.clock)
        env.clock = platform::Clock::system();
    if (!env.notifications)
        env.notifications = &platform::NotificationCenter::defaultCenter();
    if (!env.makeAudioRecorder)
        env.makeAudioRecorder = [] { return std::make_unique<AudioRecorder>(); };
    return env;
}

} // namespace

// Members initialize in declaration order, so env must stay declared above consent and trace,
// which read its completed defaults and clock.
DictationPipeline::DictationPipeline(RecordingControllerEnvironment environment)
    : env(completed(std::move(environment))), consent(env.defaults), trace(env.clock) {}

// Defined here because the header only forward-declares TextInsertionManager, and a unique_ptr
// needs the complete type to delete it.
DictationPipeline::~DictationPipeline() = default;

double DictationPipeline::uptime() const {
    return double(env.clock->monotonic().count()) / 1e9;
}

// Whole milliseconds, truncated: 1,999,999 ns gives 1.
qint64 DictationPipeline::elapsedMs(std::chrono::nanoseconds since) const {
    return qint64((env.clock->monotonic() - since).count() / 1000000);
}

// Without an app state the answer is false, so the mode counts as not local.
bool DictationPipeline::isLocalMode() const {
    auto* state = app();
    return state && state->preferencesManager().processingMode() == ProcessingMode::local;
}

bool DictationPipeline::isTrusted() const {
    return env.isAccessibilityTrusted && env.isAccessibilityTrusted();
}

bool DictationPipeline::mayPostEvents() const {
    return env.mayPostEvents && env.mayPostEvents();
}

// A state set after the app state is gone is dropped silently.
void DictationPipeline::setState(const RecordingState& state) {
    if (auto* s = app())
        s->setRecordingState(state);
}

// The first call needs app() to be non-null; later calls return the kept detector without asking
// for it.
AppToneDetector& DictationPipeline::toneDetector() {
    if (!appToneDetector)
        appToneDetector = std::make_unique<AppToneDetector>(app()->preferencesManager());
    return *appToneDetector;
}

PersonalDictionary& DictationPipeline::dictionary() {
    if (!personalDictionary)
        personalDictionary = std::make_unique<PersonalDictionary>(app()->preferencesManager());
    return *personalDictionary;
}

// completed() has made sure that the factory is set, so it can be called unchecked.
AudioRecorder& DictationPipeline::recorder() {
    if (!audioRecorder)
        audioRecorder = env.makeAudioRecorder();
    return *audioRecorder;
}

TranscriptionService& DictationPipeline::transcription() {
    if (!transcriptionService)
        transcriptionService = std::make_unique<TranscriptionService>(app()->apiClient());
    return *transcriptionService;
}

RefinementService& DictationPipeline::refinement() {
    if (!refinementService)
        refinementService = std::make_unique<RefinementService>(app()->apiClient());
    return *refinementService;
}

RealtimeStreamService& DictationPipeline::realtime() {
    if (!realtimeStreamService) {
        // Works on a copy, so env.realtime stays as supplied. Consent is replaced in every case,
        // the clock only when none was given.
        RealtimeStreamService::Dependencies deps = env.realtime;
        deps.consent = consent;
        if (!deps.clock)
            deps.clock = env.clock;
        realtimeStreamService = RealtimeStreamService::create(app()->apiClient(), deps);
    }
    return *realtimeStreamService;
}

TextInsertionManager& DictationPipeline::insertion() {
    if (!insertionManager)
        insertionManager = std::make_unique<TextInsertionManager>(env.inserter);
    return *insertionManager;
}

// Starts the cancel as a task and returns without its outcome. It goes through realtime(), so the
// service is built here if nothing used it before.
void DictationPipeline::cancelSessionInBackground(const QString& sessionId) {
    platform::startTask(realtime().cancelSession(sessionId),
                        QStringLiteral("realtime session cancel"));
}

std::optional<QStringList> DictationPipeline::dictionaryVocabulary() {
    // A missing version is treated like one below 4, and the test comes before the dictionary is
    // read.
    const auto version = consent.version();
    if (!version || *version < 4)
        return std::nullopt;
    QStringList words;
    for (const auto& entry : dictionary().entries())
        words.append(entry.word);
    // Emptiness is tested after sanitizing, so a list that sanitizes to nothing gives none instead
    // of an empty list.
    words = PersonalDictionary::sanitizeKeyterms(words);
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

std::optional<QString> DictationPipeline::dictionaryPrompt() {
    const QString section = dictionary().promptSection();
    // Trimming serves the test alone; the section is returned with its outer white space intact.
    if (text::trimmedWhitespaceAndNewlines(section).isEmpty())
        return std::nullopt;
    return section;
}

namespace dictation {

// Returns references to statics, so a caller may keep the reference.
const QString& yesNo(bool value) {
    static const QString yes = QStringLiteral("true"), no = QStringLiteral("false");
    return value ? yes : no;
}

QString errorText(const std::exception_ptr& error) {
    // The error must hold an exception, as rethrowing a null pointer is undefined. APIError is
    // tried first so that its own description is used.
    try {
        std::rethrow_exception(error);
    } catch (const APIError& api) {
        return api.description();
    } catch (const std::exception& e) {
        return platform::localizedDescriptionOf(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

qint64 roundHalfAway(double value) {
    // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
    return qint64(std::llround(value));
}

std::optional<QString> requestedLanguage(InputLanguage language) {
    if (language == InputLanguage::auto_)
        return std::nullopt;
    return languageCode(language);
}

std::optional<QString> requestedLanguage(OutputLanguage language) {
    if (language == OutputLanguage::auto_)
        return std::nullopt;
    return languageCode(language);
}

} // namespace dictation

} // namespace voxlet
