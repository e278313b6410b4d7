#pragma once
// POST /api/register, /api/disconnect and /api/delete-account: connecting
// this PC to the online service, forgetting the connection, and deleting the
// online account. None holds the app lock while it waits for the service;
// register and delete-account check again under it what the answer changes.

#include "host/api/app.h"
#include "host/http/http_message.h"

namespace tw {

inline constexpr std::size_t kMinInviteBytes = 8;
inline constexpr std::size_t kMaxInviteBytes = 256;

HttpResponse handlePostRegister(App& app, const HttpRequest& request);
HttpResponse handlePostDisconnect(App& app, const HttpRequest& request);
HttpResponse handlePostDeleteAccount(App& app, const HttpRequest& request);

}  // namespace tw
