#pragma once

#include "app/PreferencesManager.h"
#include "audio/AudioDeviceManager.h"
#include "backend/APIClient.h"
#include "backend/UsageCacheManager.h"
#include "dictation/ContextGatherer.h"
#include "dictation/DictationAppState.h"
#include "dictation/FloatingIndicator.h"
#include "dictation/LocalProcessing.h"
#include "local/LocalRefinementService.h"
#include "local/LocalSpeechToTextService.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace voxlet::test {

// A floating indicator that keeps the messages it was asked to show.
class FakeFloatingIndicator final : public FloatingIndicator {
public:
    void showMessage(const QString& text, FloatingIndicatorMessageStyle style) override {
        messages.append(text);
        styles.append(style);
    }
    QStringList messages;
    QList<FloatingIndicatorMessageStyle> styles;
};

// The application state a recording controller sees: settings over the given defaults, the
// given backend client, and records of what the controller did to it.
class FakeDictationAppState final : public DictationAppState {
public:
    // The build allows local processing.
    FakeDictationAppState(APIClient& client, std::shared_ptr<platform::UserDefaults> defaults,
                          std::shared_ptr<platform::Clock> clock = platform::Clock::system());
    ~FakeDictationAppState() override;

    APIClient& apiClient() override { return m_client; }
    AudioDeviceManager& audioDeviceManager() override { return *m_devices; }
    UsageCacheManager& usageCacheManager() override { return *m_usage; }
    FloatingIndicator& floatingIndicator() override { return indicator; }
    AuthManager& authManager() override;
    AuthState authState() const override { return auth; }
    bool hasMicrophonePermission() const override { return microphone; }
    PreferencesManager& preferencesManager() override { return m_preferences; }
    RecordingState recordingState() const override { return m_state; }
    void setRecordingState(const RecordingState& state) override;
    void showError(const QString& message) override { errors.append(message); }
    void preWarmRealtimeSession() override { ++preWarms; }
    QCoro::Task<> refreshUsage() override;

    AuthState auth;
    bool microphone = true;
    FakeFloatingIndicator indicator;
    QStringList errors;
    int preWarms = 0;
    int usageRefreshes = 0;
    // Every state set, in order.
    QList<RecordingState> states;

private:
    APIClient& m_client;
    PreferencesManager m_preferences;
    std::unique_ptr<AudioDeviceManager> m_devices;
    std::unique_ptr<UsageCacheManager> m_usage;
    RecordingState m_state;
};

// Context gathering that answers a fixed fragment.
class FakeContextGatherer final : public ContextGatherer {
public:
    QCoro::Task<GatheredContext> gather(Target target, const PreferencesManager&,
                                        int budgetMs) override;
    std::optional<QString> frontmostAppNameForContext(const std::optional<QString>&) override {
        return appName;
    }

    std::optional<ContextFragment> fragment;
    std::optional<QString> appName;
    QList<Target> targets;
    QList<int> budgets;
};

// A speech runtime that answers a fixed transcript.
class FakeLocalSpeech final : public LocalSpeechToTextServiceProtocol {
public:
    QCoro::Task<LocalTranscriptionResult> transcribe(LocalSpeechToTextRequest request) override;
    QString transcript;
    QList<LocalSpeechToTextRequest> requests;
};

// A language-model runtime that answers a fixed refined text.
class FakeLocalRefiner final : public LocalRefinementServiceProtocol {
public:
    QCoro::Task<LocalTextRefinementResponse>
    refineRequest(LocalTextRefinementRequest request) override;
    QString refined;
    QList<LocalTextRefinementRequest> requests;
};

// Local processing over given services and diagnostics.
class FakeLocalProcessing final : public LocalProcessing {
public:
    QCoro::Task<std::shared_ptr<LocalProcessingService>>
    makeService(const PreferencesManager&) override;
    LocalRuntimeDiagnostics runtimeDiagnostics(const PreferencesManager&) override {
        return diagnostics;
    }

    std::shared_ptr<LocalProcessingService> service;
    // Thrown by makeService when set.
    std::function<void()> failure;
    LocalRuntimeDiagnostics diagnostics;
};

} // namespace voxlet::test
