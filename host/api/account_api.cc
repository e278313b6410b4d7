/*
 * Exchanges an invitation code for a stored account, and clears that account again, locally or on
 * the service too. Registering and deleting take one path: read the record under the lock, call
 * the service unlocked, then lock, check again and commit a RecordChange through saveChange. The
 * service's answer goes into local values first, so the record changes only once that answer has
 * been checked. Disconnecting skips the service and just commits an empty account.
 */
#include "host/api/account_api.h"

#include <re2/re2.h>

#include <mutex>
#include <string>

#include "host/api/decode.h"
#include "wire/json_fields.h"
#include "host/service/service_client.h"
#include "host/api/respond.h"
#include "host/service/service_endpoint.h"
#include "host/store/state_store.h"

namespace tw {
namespace {

struct RegisterRequest {
  std::string endpoint;
  std::string invite;
};

struct RegisterAnswer {
  std::string token;
  std::string email;
};

Status readRegisterRequest(wire::JsonCursor& cursor, RegisterRequest& request) {
  return readObjectFields(
      cursor, {
                  {"endpoint", [&](wire::JsonCursor& c) { return readTextOrNull(c, request.endpoint); }},
                  {"invite", [&](wire::JsonCursor& c) { return readTextOrNull(c, request.invite); }},
              });
}

Status readRegisterAnswer(wire::JsonCursor& cursor, RegisterAnswer& answer) {
  return readObjectFields(
      cursor, {
                  {"token", [&](wire::JsonCursor& c) { return readTextOrNull(c, answer.token); }},
                  {"email", [&](wire::JsonCursor& c) { return readTextOrNull(c, answer.email); }},
              });
}

// The forms our deployed service issues; anything else is not stored.
bool isServiceToken(const std::string& token) {
  // FullMatch needs the whole text to fit: "tw_" and 64 lowercase hex digits, 67 characters in
  // all.
  static const RE2 form("tw_[0-9a-f]{64}");
  return RE2::FullMatch(token, form);
}

bool isRelayAddress(const std::string& email) {
  static const RE2 form("t-[0-9a-f]{24}@[A-Za-z0-9.-]+");
  return RE2::FullMatch(email, form);
}

}  // namespace

// Must be entered without app.mu: readLocked and the later lock_guard take it here, and one thread
// cannot lock a std::mutex twice.
HttpResponse handlePostRegister(App& app, const HttpRequest& request) {
  auto alreadyConnected = [] { return respondError(409, "Account already connected"); };
  if (readLocked(app, [&] { return isConnected(app.data.account); })) return alreadyConnected();

  RegisterRequest body;
  Status decoded = decode(request, [&](wire::JsonCursor& cursor) { return readRegisterRequest(cursor, body); });
  // Both bounds are inclusive and count bytes: 7 are refused, 8 and 256 pass, and an invite left
  // empty fails here too.
  if (!decoded || body.invite.size() < kMinInviteBytes || body.invite.size() > kMaxInviteBytes) {
    return respondError(400, "Enter the connection address and valid invitation code");
  }

  auto endpoint = parseEndpoint(body.endpoint);
  if (!endpoint) return respondError(400, endpoint.error().message());

  RegisterAnswer answer;
  Status called = remote(*app.client, *endpoint, "/v1/register", nlohmann::json{{"invite_code", body.invite}}, "",
                         [&](wire::JsonCursor& cursor) { return readRegisterAnswer(cursor, answer); });
  if (!called) return respondError(400, "Connection failed: " + called.error().message());
  if (!isServiceToken(answer.token) || !isRelayAddress(answer.email)) {
    return respondError(502, "Service returned an unexpected account format");
  }

  std::lock_guard lock(app.mu);
  // Another registration may have finished during the call; its account stays and this answer's
  // token is dropped unsaved.
  if (isConnected(app.data.account)) return alreadyConnected();
  RecordChange change;
  change.account = AccountInfo{*endpoint, answer.token, answer.email};
  if (!saveChange(app, std::move(change))) {
    return respondError(500, "Could not securely save connection");
  }
  return respond(200, {{"email", app.data.account.alias}});
}

// Takes no lock itself, so the caller must already hold app.mu, as saveChange requires.
HttpResponse handlePostDisconnect(App& app, const HttpRequest&) {
  RecordChange change;
  change.account = AccountInfo{};
  if (!saveChange(app, std::move(change))) return respondError(500, "Cannot save disconnect");
  return respond(200, {{"ok", true}});
}

HttpResponse handlePostDeleteAccount(App& app, const HttpRequest&) {
  // A copy, so the call needs no lock and the later comparison still has the account that was
  // deleted.
  const AccountInfo account = readLocked(app, [&] { return app.data.account; });
  if (!isConnected(account)) return respondError(409, "Not connected");

  // Starts false, so a call that succeeds without confirming the deletion is refused as well.
  bool deleted = false;
  Status called = remote(*app.client, account.endpoint, "/v1/delete-account", nlohmann::json::object(), account.token,
                         okAnswer(deleted));
  // The cause is not shown: the account is simply still there.
  if (!called || !deleted) return respondError(502, "Cannot confirm account deletion on the service");

  std::lock_guard lock(app.mu);
  // Another account connected meanwhile stays; one disconnected meanwhile
  // still leaves its acknowledgements to clear.
  if (app.data.account != account && isConnected(app.data.account)) return respond(200, {{"ok", true}});
  RecordChange change;
  change.account = AccountInfo{};
  // emplace fills the outer optional with an empty inner one; assigning std::nullopt would leave
  // the outer one empty instead.
  change.acked.emplace(std::nullopt);  // the stored list goes with the account
  if (!saveChange(app, std::move(change))) {
    return respondError(500,
                        "Account deleted online, but local cleanup failed. Disconnect this computer manually.");
  }
  return respond(200, {{"ok", true}});
}

}  // namespace tw
