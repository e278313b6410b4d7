#pragma once
// The service client: the program's only way to call the online service.
// One HTTPS exchange per call through the given transport, a
// bounded answer, and a JSON decode into whatever the caller reads.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/https_transport.h"
#include "wire/json_wire.h"

namespace tw {

inline constexpr std::chrono::milliseconds kServiceTimeLimit{12'000};
inline constexpr std::size_t kServiceAnswerLimitBytes = 1'048'576;

// Reads the one JSON value of an answer into the caller's target.
using AnswerReader = std::function<Status(wire::JsonCursor&)>;

// POST with the body's compact wire form when a body is given, else GET
// without a body. The token, when not empty, goes as a bearer token and never
// into an error text. Errors: the transport's text, "service returned HTTP N"
// for any status outside 2xx (redirects included), or the decoder's text.
Status remote(platform::HttpsTransport& client, std::string_view serviceAddress, std::string_view path,
              const std::optional<nlohmann::json>& body, std::string_view token,
              const AnswerReader& readAnswer);

// The decoding step of a 2xx answer: exactly one JSON value, read by
// readAnswer. An answer cut at the byte limit is refused whole, since what
// was read of it is not what the service sent.
Status decodeServiceAnswer(std::string_view bytes, bool truncated, const AnswerReader& readAnswer);

// Reads {"ok": true|false}; other keys are ignored.
AnswerReader okAnswer(bool& ok);

// Keeps the answer's JSON text as sent, surrounding white space left out.
AnswerReader rawJsonAnswer(std::string& raw);

}  // namespace tw
