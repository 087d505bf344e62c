#pragma once

#include <QByteArray>

typedef struct _XDisplay Display;

namespace voxlet::platform {

// Every X connection of the process opens here. The first open calls XInitThreads, before any
// other Xlib call of ours; each open makes sure the process's error handler is ours. Xlib's
// default handler ends the process, so ours records the last error of each connection and goes
// on; a caller that needs to know syncs and takes it, the others never look.

// `name` empty: $DISPLAY. Null when the server cannot be reached.
Display* openX11Display(const QByteArray& name = {});

// Closes a connection opened above and forgets its error.
void closeX11Display(Display* display);

// The last error code recorded for `display` since the last take (Success if none), cleared.
int takeX11Error(Display* display);

} // namespace voxlet::platform
