/*
 * Answers the two live search routes by forwarding them to the online service. Each handler copies
 * the account under the app lock, refuses with 409 when it is not connected, checks its input, and
 * only then builds the service path. Both end in one shared step that makes the call, turns a
 * failed or oversized answer into a 502, and otherwise returns the JSON untouched.
 */
#include "host/api/scout_api.h"

#include <algorithm>
#include <optional>
#include <string>

#include "host/http/query_string.h"
#include "host/service/service_client.h"
#include "host/api/respond.h"
#include "host/text/unicode_text.h"

namespace tw {
namespace {

HttpResponse notConnected() {
  return respondError(409, "Connect the secure online service in Automation before using live Spotify search");
}

// Plain ASCII ranges, so the result does not depend on the locale; an empty id fails on its
// length.
bool isPlaylistId(std::string_view id) {
  return id.size() == kPlaylistIdCharacters && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// The service's JSON passes through unchanged. It is outside content, so the
// reply keeps the same no-sniff, no-frame and no-referrer headers as every
// other API reply.
HttpResponse passThrough(std::string rawJson) {
  HttpResponse response = respondEncoded(200, std::move(rawJson));
  // Relies on respondEncoded having ended the body with one line feed; without that, this would
  // cut the JSON itself.
  response.body.pop_back();  // the value exactly as sent, no line feed added
  return response;
}

HttpResponse forwardSearch(App& app, const AccountInfo& account, const std::string& servicePath) {
  std::string raw;
  Status called = remote(*app.client, account.endpoint, servicePath, std::nullopt, account.token, rawJsonAnswer(raw));
  if (!called) return respondError(502, "Playlist search unavailable: " + called.error().message());
  // An answer of exactly 524,288 bytes still passes.
  if (raw.size() > kMaxSearchAnswerBytes) return respondError(502, "Spotify response too large");
  return passThrough(std::move(raw));
}

}  // namespace

HttpResponse handleGetScout(App& app, const HttpRequest& request) {
  const AccountInfo account = readLocked(app, [&] { return app.data.account; });
  if (!isConnected(account)) return notConnected();
  const std::string_view query = queryOf(request.target);
  const std::string words(trimUnicodeSpace(firstQueryValue(query, "q").value_or("")));
  std::optional<std::string> given_offset = firstQueryValue(query, "offset");
  // A missing offset and an empty one, as in "offset=", both become "0".
  const std::string offset =
      given_offset && !given_offset->empty() ? std::move(*given_offset) : std::string(1, '0');
  // Counted after trimming and in code points, not bytes: "é" is two bytes in UTF-8 but one
  // character, so it is refused.
  const std::size_t characters = codePointCount(words);
  if (characters < kMinSearchCharacters || characters > kMaxSearchCharacters) {
    return respondError(400, "Search between " + std::to_string(kMinSearchCharacters) + " and " +
                                 std::to_string(kMaxSearchCharacters) + " characters");
  }
  // The offset is the page's business; escaping is all it needs on the way.
  return forwardSearch(app, account, "/v1/scout?q=" + queryEscape(words) + "&offset=" + queryEscape(offset));
}

HttpResponse handleGetScoutPlaylist(App& app, const HttpRequest& request) {
  const AccountInfo account = readLocked(app, [&] { return app.data.account; });
  if (!isConnected(account)) return notConnected();
  // A missing id becomes empty and gets the same 400 as a malformed one.
  const std::string id = firstQueryValue(queryOf(request.target), "id").value_or("");
  if (!isPlaylistId(id)) return respondError(400, "Invalid playlist link");
  return forwardSearch(app, account, "/v1/scout/playlist?id=" + queryEscape(id));
}

}  // namespace tw
