#pragma once
// The two doors into this run that need no session: the launch address a
// browser window is opened at, and the handshake of a second start.

#include "host/api/app.h"
#include "host/http/http_message.h"

namespace tw {

// GET /launch/<code>: a code of this run, redeemed in time, sets the session
// cookie; every answer sends the browser on to the page, which says how to
// get in when it has no session.
HttpResponse handleLaunch(const App& app, LaunchAccess& access, const HttpRequest& request);

// POST /instance: a second start of the program proves that it read the
// launch secret, and gets this run's proof and a launch code for the window
// it opens.
HttpResponse handleInstanceCheck(const App& app, LaunchAccess& access, const HttpRequest& request);

}  // namespace tw
