/*
 * Asks the program on the local port for a launch code, in one exchange where each side proves it
 * knows the launch secret. The request carries a random challenge and this side's proof; the code
 * that comes back is used only after the other side's proof over the same challenge has been
 * checked.
 */
#include "host/api/instance_check.h"

#include "host/api/app.h"
#include "host/api/launch_access.h"
#include "host/http/local_client.h"
#include "wire/json_fields.h"

namespace tw {

Result<std::string> launchCodeFromRunningInstance(std::string_view secret, unsigned short port) {
  // Fresh for each call, so an answer recorded from an earlier exchange does not match.
  const std::string challenge = secureRandom(32);
  auto reply = exchangeWithLocalPort(
      port, "POST", kInstancePath,
      {{std::string(kInstanceChallengeHeader), challenge},
       {std::string(kInstanceProofHeader), instanceProof(secret, InstanceSide::secondStart, challenge)}},
      kInstanceCheckTimeLimit);
  if (!reply) return reply.error();
  if (reply->status != 200) {
    return Error("the program on port " + std::to_string(port) + " refused the instance check (status " +
                 std::to_string(reply->status) + ")");
  }
  // Both start empty, so a reply without the proof fails on length and one without the code fails
  // the empty check.
  std::string code;
  std::string proof;
  wire::JsonCursor cursor(reply->body);
  Status read = readObjectFields(cursor, {
                                             {"code", [&](wire::JsonCursor& c) { return readTextOrNull(c, code); }},
                                             {"proof", [&](wire::JsonCursor& c) { return readTextOrNull(c, proof); }},
                                         });
  // Only a program that knows the secret can answer this challenge; anything
  // else on the port must not be handed the browser.
  if (!read || !secretsMatch(proof, instanceProof(secret, InstanceSide::runningInstance, challenge)) ||
      code.empty()) {
    return Error("the program on port " + std::to_string(port) + " did not prove it is this user's Trackwell");
  }
  return code;
}

}  // namespace tw
