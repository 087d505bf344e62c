/*
 * Sets the authenticated state first, so the services and the usage refresh start with the user
 * already in place.
 */
#include "account/SignInCompletion.h"

#include "platform/async/StartTask.h"
#include "state/AppState.h"

namespace voxlet {

void completeSignIn(AppState& appState, const User& user) {
    appState.setAuthState(AuthState::authenticated(user));
    appState.startSignedInServices();
    platform::startTask(appState.refreshUsage(), QStringLiteral("refresh usage after sign-in"));
}

} // namespace voxlet
