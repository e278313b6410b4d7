/*
 * Starts a node script as a child, turns the one JSON line it prints into a FixtureInfo, and from
 * then on steers it with HTTP calls to its control port. Nothing works before start() has
 * succeeded, since the URLs and the control calls are built from the ports it parsed. Scripting
 * answers, reading logs and resetting all go through control(), so the state they change lives in
 * the child and not in this object. The free functions at the end pick headers out of one entry of
 * a returned log.
 */
#include "fixture_server.h"


#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace tw::test {
namespace {



std::string lowerCase(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 0x7F, so the lambda takes unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Result<FixtureInfo> parseInfo(const std::string& line) {
  // The false turns exceptions off: bad text comes back as a discarded value that the next line
  // tests.
  const auto json = nlohmann::json::parse(line, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Error("the fixture's first line is not JSON: " + line);
  FixtureInfo info;
  // at() throws on a missing key and get() on a wrong type; both end here as an Error, so a
  // half-filled info never leaves.
  try {
    info.httpsPort = json.at("httpsPort").get<int>();
    info.proxyPort = json.at("proxyPort").get<int>();
    info.controlPort = json.at("controlPort").get<int>();
    info.caFile = json.at("caFile").get<std::string>();
    info.caDir = json.at("caDir").get<std::string>();
    info.untrustedCaFile = json.at("untrustedCaFile").get<std::string>();
    info.hosts = json.at("hosts").get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return Error(std::string("the fixture's first line lacks a field: ") + e.what());
  }
  return info;
}

}  // namespace

Result<std::unique_ptr<FixtureServer>> FixtureServer::start(const std::vector<std::string>& hosts) {
  std::vector<std::string> arguments{std::string(TW_TEST_SUPPORT_DIR) + "/fixture-server.mjs"};
  // Hosts a.test and b.test become "--host a.test --host b.test"; an empty list passes no flag.
  for (const auto& host : hosts) {
    arguments.push_back("--host");
    arguments.push_back(host);
  }
  auto child = NodeScript::start(std::move(arguments));
  if (!child.ok()) return child.error();
  std::unique_ptr<FixtureServer> fixture(new FixtureServer());
  // The fixture owns the child before the line is parsed, so the error return below also stops the
  // process.
  fixture->child_ = std::move(*child);
  auto info = parseInfo(fixture->child_->firstLine());
  if (!info.ok()) return info.error();
  fixture->info_ = std::move(*info);
  return fixture;
}


std::string FixtureServer::url(std::string_view path) const { return urlAt("127.0.0.1", path); }

std::string FixtureServer::urlAt(std::string_view host, std::string_view path) const {
  return "https://" + std::string(host) + ":" + std::to_string(info_.httpsPort) + std::string(path);
}

std::string FixtureServer::proxyUrl() const { return "http://127.0.0.1:" + std::to_string(info_.proxyPort); }

Status FixtureServer::answer(std::string_view path, const nlohmann::json& answer) {
  const nlohmann::json body{{"path", path}, {"answer", answer}};
  auto result = control("POST", "/answer", body.dump());
  if (!result.ok()) return result.error();
  return {};
}

Result<nlohmann::json> FixtureServer::requests() {
  auto result = control("GET", "/requests", "");
  if (!result.ok()) return result.error();
  return (*result)["requests"];
}

Result<nlohmann::json> FixtureServer::proxyRequests() {
  auto result = control("GET", "/proxy-requests", "");
  if (!result.ok()) return result.error();
  return (*result)["requests"];
}

Status FixtureServer::reset() {
  auto result = control("POST", "/reset", "");
  if (!result.ok()) return result.error();
  return {};
}

Result<nlohmann::json> FixtureServer::control(std::string_view method, std::string_view target,
                                              const std::string& body) {
  return callControlPort(info_.controlPort, "fixture", method, target, body);
}

std::optional<std::string> recordedHeader(const nlohmann::json& request, std::string_view name) {
  const std::string wanted = lowerCase(name);
  // at() throws when the entry has no headers at all, so nullopt means that this name was not
  // among them.
  for (const auto& pair : request.at("headers")) {
    if (lowerCase(pair.at(0).get<std::string>()) == wanted) return pair.at(1).get<std::string>();
  }
  return std::nullopt;
}

std::vector<std::string> recordedHeaderNames(const nlohmann::json& request) {
  std::vector<std::string> names;
  for (const auto& pair : request.at("headers")) names.push_back(lowerCase(pair.at(0).get<std::string>()));
  return names;
}

}  // namespace tw::test
