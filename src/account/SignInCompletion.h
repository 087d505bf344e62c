#pragma once

#include "auth/AuthState.h"

namespace voxlet {

class AppState;

// What every successful sign-in or sign-up of the views ends with: the state becomes
// authenticated with `user`, the signed-in services start, and the usage is refreshed in a
// task of its own that nobody awaits.
void completeSignIn(AppState& appState, const User& user);

} // namespace voxlet
