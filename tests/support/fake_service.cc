/*
 * Starts the fake service's script as a node child and steers it with small JSON requests. start()
 * reads the ports, file names and addresses from the child's first output line; after that each
 * call goes through control() to the control port found there. Errors from the child or the
 * control port come back as a failed Status or Result, and a successful reply is either dropped or
 * has one field taken out of it.
 */
#include "fake_service.h"


#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace tw::test {
namespace {



Result<FakeServiceInfo> parseInfo(const std::string& line) {
  // With exceptions turned off, bad text gives a discarded value, which the next line turns into
  // an error that quotes the whole line.
  const auto json = nlohmann::json::parse(line, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Error("the fake service's first line is not JSON: " + line);
  FakeServiceInfo info;
  try {
    info.httpsPort = json.at("httpsPort").get<int>();
    info.proxyPort = json.at("proxyPort").get<int>();
    info.controlPort = json.at("controlPort").get<int>();
    info.caFile = json.at("caFile").get<std::string>();
    info.untrustedCaFile = json.at("untrustedCaFile").get<std::string>();
    info.host = json.at("host").get<std::string>();
    info.serviceUrl = json.at("serviceUrl").get<std::string>();
    info.mailDomain = json.at("mailDomain").get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    // Both a missing key and a value of the wrong type end here, as at() and get() throw types
    // derived from this exception.
    return Error(std::string("the fake service's first line lacks a field: ") + e.what());
  }
  return info;
}

// Without a question mark find returns npos and substr takes the whole target; "/mail?x=1" gives
// "/mail".
std::string pathWithoutQuery(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace

Result<std::unique_ptr<FakeService>> FakeService::start() {
  std::vector<std::string> arguments{std::string(TW_TEST_SUPPORT_DIR) + "/fake-service.mjs"};
  auto child = NodeScript::start(std::move(arguments));
  if (!child.ok()) return child.error();
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<FakeService> service(new FakeService());
  // The service owns the child before its first line is read, so an early return for a bad line
  // destroys the child too.
  service->child_ = std::move(*child);
  auto info = parseInfo(service->child_->firstLine());
  if (!info.ok()) return info.error();
  service->info_ = std::move(*info);
  return service;
}


std::map<std::string, std::string> FakeService::environment() const {
  // The HTTPS port is not passed on: a client gets to the service through the proxy.
  return {{"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(info_.proxyPort)}, {"SSL_CERT_FILE", info_.caFile}};
}

Status FakeService::addInvites(const std::vector<std::string>& codes) {
  // The double braces make an object from a key and value pair: the codes a and b are sent as
  // {"codes":["a","b"]}.
  auto result = control("POST", "/invites", nlohmann::json{{"codes", codes}}.dump());
  if (!result.ok()) return result.error();
  return {};
}

Result<std::vector<std::string>> FakeService::addMails(std::string_view relayAddress, const nlohmann::json& mails) {
  auto result = control("POST", "/mail", nlohmann::json{{"email", relayAddress}, {"mails", mails}}.dump());
  if (!result.ok()) return result.error();
  return (*result)["ids"].get<std::vector<std::string>>();
}

Result<nlohmann::json> FakeService::accounts() {
  auto result = control("GET", "/accounts", "");
  if (!result.ok()) return result.error();
  return (*result)["accounts"];
}

Status FakeService::fault(std::string_view path, const nlohmann::json& answer, int times) {
  nlohmann::json body{{"path", path}, {"answer", answer}};
  // A count of 0 is not sent at all; leaving times out is what makes the fault last for every
  // request.
  if (times > 0) body["times"] = times;
  auto result = control("POST", "/fault", body.dump());
  if (!result.ok()) return result.error();
  return {};
}

Status FakeService::clearFaults() {
  auto result = control("POST", "/clear-faults", "");
  if (!result.ok()) return result.error();
  return {};
}

Status FakeService::setRelease(const nlohmann::json& manifest) {
  auto result = control("POST", "/release", nlohmann::json{{"manifest", manifest}}.dump());
  if (!result.ok()) return result.error();
  return {};
}

Status FakeService::publishFile(std::string_view path, const std::string& file) {
  // Only the local file's name goes over the control port, not its bytes.
  auto result = control("POST", "/file", nlohmann::json{{"path", path}, {"file", file}}.dump());
  if (!result.ok()) return result.error();
  return {};
}

Result<nlohmann::json> FakeService::requests() {
  auto result = control("GET", "/requests", "");
  if (!result.ok()) return result.error();
  return (*result)["requests"];
}

Result<std::vector<nlohmann::json>> FakeService::requestsFor(std::string_view path) {
  auto all = requests();
  if (!all.ok()) return all.error();
  std::vector<nlohmann::json> matching;
  for (const auto& request : *all) {
    // Recorded paths keep their query, so it is cut off before comparing. The path given by the
    // caller is compared as it is, so one with a query would match nothing. Matches keep the order
    // of the full list.
    if (pathWithoutQuery(request.at("path").get<std::string>()) == path) matching.push_back(request);
  }
  return matching;
}

Result<nlohmann::json> FakeService::proxyRequests() {
  auto result = control("GET", "/proxy-requests", "");
  if (!result.ok()) return result.error();
  return (*result)["requests"];
}

Status FakeService::forgetRequests() {
  auto result = control("POST", "/forget-requests", "");
  if (!result.ok()) return result.error();
  return {};
}

Status FakeService::reset() {
  auto result = control("POST", "/reset", "");
  if (!result.ok()) return result.error();
  return {};
}

Result<nlohmann::json> FakeService::control(std::string_view method, std::string_view target,
                                            const std::string& body) {
  // The port is 0 until start() has stored the parsed info, so no control call can be made before
  // that.
  return callControlPort(info_.controlPort, "fake service", method, target, body);
}

}  // namespace tw::test
