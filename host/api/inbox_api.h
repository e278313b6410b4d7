#pragma once
// GET /api/events (the forwarded curator mails, classified) and POST
// /api/ack (events the page has stored for good). Neither holds the app
// lock while it waits for the service.

#include <cstddef>

#include "host/api/app.h"
#include "host/http/http_message.h"

namespace tw {

inline constexpr std::size_t kMaxAckIdsPerRequest = 200;
inline constexpr std::size_t kMaxAckedIds = 3000;

HttpResponse handleGetEvents(App& app, const HttpRequest& request);
HttpResponse handlePostAck(App& app, const HttpRequest& request);

}  // namespace tw
