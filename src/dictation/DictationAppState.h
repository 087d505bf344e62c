#pragma once

#include "auth/AuthState.h"
#include "dictation/RecordingState.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace voxlet {

class APIClient;
class AudioDeviceManager;
class AuthManager;
class FloatingIndicator;
class PreferencesManager;
class UsageCacheManager;

// The members of the application state that the recording controller uses. The application
// state implements it and owns the controller; the controller reaches it through a
// `DictationAppStateProvider` and does nothing once that answers null.
class DictationAppState {
public:
    virtual ~DictationAppState() = default;

    // Made once on first use, then the same object on every call.
    virtual APIClient& apiClient() = 0;
    virtual AudioDeviceManager& audioDeviceManager() = 0;
    virtual UsageCacheManager& usageCacheManager() = 0;
    virtual FloatingIndicator& floatingIndicator() = 0;

    virtual AuthManager& authManager() = 0;
    // Mirrors `AuthManager::authState()`.
    virtual AuthState authState() const = 0;
    virtual bool hasMicrophonePermission() const = 0;
    virtual PreferencesManager& preferencesManager() = 0;

    // Only the recording controller writes it; the initial value is idle.
    virtual RecordingState recordingState() const = 0;
    virtual void setRecordingState(const RecordingState& state) = 0;

    // Sets the error message, shows it as a warning bubble in the floating indicator and
    // clears the message after 3 seconds. Leaves the recording state alone.
    virtual void showError(const QString& message) = 0;
    // Only when signed in and in cloud mode: asks the realtime service to pre-warm a session.
    virtual void preWarmRealtimeSession() = 0;
    // Fetches the usage into the state; logs "Failed to refresh usage: " on failure and
    // never throws.
    virtual QCoro::Task<> refreshUsage() = 0;
};

// Reaches the application state weakly: null once it is gone.
using DictationAppStateProvider = std::function<DictationAppState*()>;

} // namespace voxlet
