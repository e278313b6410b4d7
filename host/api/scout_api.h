#pragma once
// GET /api/scout and GET /api/scout/playlist: the live playlist search,
// forwarded to the online service with the account's token and answered with
// the service's JSON as it came. Neither holds the app lock while it waits
// for the service.

#include <cstddef>

#include "host/api/app.h"
#include "host/http/http_message.h"

namespace tw {

inline constexpr std::size_t kMinSearchCharacters = 2;
inline constexpr std::size_t kMaxSearchCharacters = 100;
inline constexpr std::size_t kPlaylistIdCharacters = 22;
inline constexpr std::size_t kMaxSearchAnswerBytes = 524'288;

HttpResponse handleGetScout(App& app, const HttpRequest& request);
HttpResponse handleGetScoutPlaylist(App& app, const HttpRequest& request);

}  // namespace tw
