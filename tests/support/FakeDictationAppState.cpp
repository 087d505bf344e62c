/*
 * Supplies what dictation code needs around it: application state, context gathering, speech,
 * refinement and local processing. The state wraps real preferences, device and usage managers,
 * while the others record their requests or return preset answers. Their coroutines contain no
 * co_await, so they never wait for outside work.
 */
#include "support/FakeDictationAppState.h"

#include "auth/AuthManager.h"
#include "support/FakeAudioDeviceList.h"

#include <stdexcept>

namespace voxlet::test {

// The client is kept by reference here and must outlive this object.
FakeDictationAppState::FakeDictationAppState(APIClient& client,
                                             std::shared_ptr<platform::UserDefaults> defaults,
                                             std::shared_ptr<platform::Clock> clock)
    : auth(AuthState::authenticated(User{})), m_client(client),
      m_preferences(defaults, BuildEnvironment{false, false, true}),
      m_devices(std::make_unique<AudioDeviceManager>(std::make_shared<FakeAudioDeviceList>())),
      m_usage(std::make_unique<UsageCacheManager>(client, std::move(clock))), m_state(RecordingState::idle()) {}

FakeDictationAppState::~FakeDictationAppState() = default;

AuthManager& FakeDictationAppState::authManager() {
    // Throwing makes a test that strays into authentication fail, as there is no manager to
    // return.
    throw std::logic_error("the authentication manager is not part of this fake");
}

void FakeDictationAppState::setRecordingState(const RecordingState& state) {
    m_state = state;
    // Repeated equal states are kept as well, so the list shows each call.
    states.append(state);
}

QCoro::Task<> FakeDictationAppState::refreshUsage() {
    ++usageRefreshes;
    co_return;
}

QCoro::Task<GatheredContext> FakeContextGatherer::gather(Target target, const PreferencesManager&,
                                                         int budgetMs) {
    targets.append(target);
    budgets.append(budgetMs);
    GatheredContext gathered;
    // With no fragment set, the result keeps its default context.
    if (fragment)
        gathered.context = *fragment;
    co_return gathered;
}

QCoro::Task<LocalTranscriptionResult>
FakeLocalSpeech::transcribe(LocalSpeechToTextRequest request) {
    requests.append(request);
    LocalTranscriptionResult result;
    result.text = transcript;
    co_return result;
}

QCoro::Task<LocalTextRefinementResponse>
FakeLocalRefiner::refineRequest(LocalTextRefinementRequest request) {
    requests.append(request);
    LocalTextRefinementResponse response;
    response.refinedText = refined;
    response.type = QStringLiteral("text");
    co_return response;
}

QCoro::Task<std::shared_ptr<LocalProcessingService>>
FakeLocalProcessing::makeService(const PreferencesManager&) {
    // An exception from the hook reaches the caller when it awaits the task. A hook that returns
    // normally doesn't prevent the service from being handed out.
    if (failure)
        failure();
    std::shared_ptr<LocalProcessingService> made = service;
    co_return made;
}

} // namespace voxlet::test
