// Who gets in: launch codes, the session cookie, the second start's
// handshake and the launch secret's file, called directly and against the
// running server.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/api/instance_check.h"
#include "host/api/launch_access.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using Clock = LaunchAccess::Clock;

// Exercises the launch secret, single-use launch codes, the session cookie and the handshake
// between two starts, first on bare LaunchAccess objects and then through a running server. A code
// comes from issueLaunchCode or from a completed handshake, and redeeming it, directly or by GET
// /launch/, is what earns the cookie that admitsCookieHeader accepts. A second LaunchAccess plays
// another run, whose codes, cookie and secret the first must refuse. Redeeming and answering use
// things up, so the order of calls within a test matters. The helper here cuts the cookie at its
// first semicolon, leaving the name=value pair a browser sends back.
std::string cookieValue(const LaunchAccess& access) {
  const std::string cookie = access.sessionCookie();
  return cookie.substr(0, cookie.find(';'));
}

TEST(LaunchAccess, CodesAdmitOnceWithinTheirLifetimeAndOnlyInTheirRun) {
  LaunchAccess access;
  LaunchAccess nextRun;
  const auto now = Clock::now();
  struct Case {
    const char* name;
    std::string code;
    Clock::time_point at;
    bool admitted;
  };
  // Issued at the same instant, so each offset from now in the table is the code's exact age.
  const std::string fresh = access.issueLaunchCode(now);
  const std::string late = access.issueLaunchCode(now);
  const std::string lastMoment = access.issueLaunchCode(now);
  const std::string otherRuns = nextRun.issueLaunchCode(now);
  // Rows share one LaunchAccess and depend on their order: "reused" needs "fresh" spent just
  // before it, and the late code is tried at 30.001 s before it is tried again at age zero. That
  // second refusal shows an expired code is gone for good, even if the time given moves back.
  // Exactly 30 s still admits.
  const Case cases[] = {
      {"missing", "", now, false},
      {"wrong", std::string(64, 'a'), now, false},
      {"fresh", fresh, now + 1s, true},
      {"reused", fresh, now + 1s, false},
      {"at the end of its lifetime", lastMoment, now + 30s, true},
      {"past its lifetime", late, now + 30s + 1ms, false},
      {"expired one tried again in time", late, now, false},
      {"another run's", otherRuns, now, false},
      {"one character short", access.issueLaunchCode(now).substr(1), now, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(access.redeemLaunchCode(c.code, c.at), c.admitted);
  }
  // The foreign code works in its own run, so its refusal above was about the run and not the
  // code.
  EXPECT_TRUE(nextRun.redeemLaunchCode(otherRuns, now));
}

TEST(LaunchAccess, OnlyTheNewestEightUnusedCodesAreKept) {
  LaunchAccess access;
  std::vector<std::string> codes;
  // The ninth code pushes out the oldest, codes[0]; codes[1] to codes[8] remain.
  for (int i = 0; i < 9; ++i) codes.push_back(access.issueLaunchCode());
  EXPECT_FALSE(access.redeemLaunchCode(codes[0]));
  // Redeeming one code must leave the others usable, so all eight are spent in turn.
  for (int i = 1; i < 9; ++i) EXPECT_TRUE(access.redeemLaunchCode(codes[i])) << i;
}

TEST(LaunchAccess, TheSessionCookieOfThisRunAdmitsWhereverItStands) {
  LaunchAccess access;
  LaunchAccess nextRun;
  const std::string mine = cookieValue(access);
  // The name takes 17 characters, so the value starts at index 18, just after the equals sign.
  const std::string value = mine.substr(mine.find('=') + 1);
  // HttpOnly hides the cookie from page scripts and SameSite=Strict keeps it off requests from
  // other sites. With no expiry given, the browser drops it when its own session ends.
  EXPECT_EQ(access.sessionCookie(), mine + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(value.size(), 64u);
  // A header is admitted if one of its cookies matches, wherever it stands and whatever spaces
  // surround it. The name is case-sensitive and the value must match in full: one character more
  // or fewer is refused.
  const struct {
    std::string header;
    bool admitted;
  } cases[] = {
      {"", false},
      {mine, true},
      {"a=1; " + mine + "; b=2", true},
      {"  " + mine + "  ", true},
      // Another program on this host may set a cookie of the same name.
      {"trackwell_session=junk; " + mine, true},
      {mine + ";trackwell_session=junk", true},
      {cookieValue(nextRun), false},
      {"trackwell_session=" + value + "0", false},
      {"trackwell_session=" + value.substr(1), false},
      {"trackwell_session", false},
      {"Trackwell_Session=" + value, false},
      {"other=" + value, false},
      {value, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(access.admitsCookieHeader(c.header), c.admitted);
  }
}

TEST(LaunchAccess, ASecondStartIsAnsweredOnlyWithTheSecretAndOncePerChallenge) {
  LaunchAccess access;
  LaunchAccess otherRun;
  const std::string challenge(64, 'c');
  const std::string proof = instanceProof(access.secret(), InstanceSide::secondStart, challenge);
  // The two sides never prove with the same text.
  EXPECT_NE(proof, instanceProof(access.secret(), InstanceSide::runningInstance, challenge));

  // These four refusals come before the good call on purpose: a failed attempt must not use up the
  // challenge, or the valid proof further down would be turned away.
  EXPECT_FALSE(access.answerSecondStart(challenge, instanceProof(otherRun.secret(), InstanceSide::secondStart,
                                                                  challenge)));
  EXPECT_FALSE(access.answerSecondStart(challenge, instanceProof(access.secret(), InstanceSide::runningInstance,
                                                                  challenge)));
  // The proof fits its challenge here, so only the challenge's form can be the reason for refusal.
  EXPECT_FALSE(access.answerSecondStart("not hex", instanceProof(access.secret(), InstanceSide::secondStart,
                                                                  "not hex")));
  EXPECT_FALSE(access.answerSecondStart(challenge, ""));

  // The answer is a pair: the running side's own proof, which lets the second start check whom it
  // reached, and a launch code ready to redeem.
  auto answer = access.answerSecondStart(challenge, proof);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first, instanceProof(access.secret(), InstanceSide::runningInstance, challenge));
  EXPECT_TRUE(access.redeemLaunchCode(answer->second));
  // Whoever saw that exchange cannot have it answered again.
  EXPECT_FALSE(access.answerSecondStart(challenge, proof));
}

TEST(LaunchAccess, TheSecretFileIsTheOwnersAloneAndHoldsOnlyASecret) {
  TempHome home;
  const auto file = launchSecretFile(home.stateFile());
  EXPECT_EQ(file, home.stateFile().parent_path() / "launch-secret");
  auto& files = platform::systemFileOps();
  EXPECT_FALSE(readLaunchSecret(file, files).ok());

  LaunchAccess access;
  ASSERT_TRUE(writeLaunchSecret(file, access.secret(), files).ok());
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto read = readLaunchSecret(file, files);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, access.secret());

  // An empty file, a trailing newline, a missing first character and 64 letters that are not hex
  // digits: the reader neither trims nor repairs.
  for (const std::string& junk : {std::string(""), access.secret() + "\n", access.secret().substr(1),
                                 std::string(64, 'G')}) {
    // The temporary stream closes at the end of the statement, so the junk is on file before the
    // read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << junk;
    EXPECT_FALSE(readLaunchSecret(file, files).ok()) << junk;
  }
}

class LaunchApiTest : public ServerFixture {
 protected:
  // Sends no cookie, and takes the host so a test can pose as another name.
  RawResponse launch(const std::string& code, const std::string& host) {
    return exchange("GET /launch/" + code + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  }
};

TEST_F(LaunchApiTest, TheLaunchAddressSetsTheSessionOnceAndAlwaysSendsOnToThePage) {
  const std::string code = app_->access.issueLaunchCode();
  // A rebinding page on another host name learns nothing and spends nothing.
  EXPECT_EQ(launch(code, "evil.example:" + std::to_string(port_)).status, 403u);

  // The same code works after the 403, which proves that refusal left it unspent.
  RawResponse admitted = launch(code, hostHeader());
  EXPECT_EQ(admitted.status, 303u);
  EXPECT_EQ(admitted.header("Location"), "/");
  EXPECT_EQ(admitted.header("Cache-Control"), "no-store");
  EXPECT_EQ(admitted.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(admitted.header("Set-Cookie"), app_->access.sessionCookie());

  // A spent, an unknown and an empty code still redirect to the page, only without a cookie.
  for (const std::string& again : {code, std::string(64, '0'), std::string()}) {
    RawResponse refused = launch(again, hostHeader());
    EXPECT_EQ(refused.status, 303u) << again;
    EXPECT_EQ(refused.header("Location"), "/");
    EXPECT_EQ(refused.header("Set-Cookie"), "") << again;
  }
  // Uses a fresh code, so the method alone explains the 405.
  EXPECT_EQ(exchange("POST /launch/" + app_->access.issueLaunchCode() + " HTTP/1.1\r\nHost: " + hostHeader() +
                     "\r\nContent-Length: 0\r\n\r\n")
                .status,
            405u);
}

TEST_F(LaunchApiTest, ASecondStartGetsAWindowOnlyFromTheProgramThatKnowsItsSecret) {
  // Runs the whole handshake over the network; the code it returns is then spent through the
  // ordinary launch address.
  auto code = launchCodeFromRunningInstance(app_->access.secret(), port_);
  ASSERT_TRUE(code.ok()) << code.error().message();
  RawResponse admitted = launch(*code, hostHeader());
  EXPECT_EQ(admitted.header("Set-Cookie"), app_->access.sessionCookie());

  LaunchAccess otherRun;
  auto refused = launchCodeFromRunningInstance(otherRun.secret(), port_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), ErrorCode::failed);
  EXPECT_EQ(refused.error().message(),
            "the program on port " + std::to_string(port_) + " refused the instance check (status 403)");

  // A page can never ask for a window.
  const std::string challenge(64, 'd');
  // Secret, side and challenge are all right here, which leaves the Origin header as the cause of
  // the 403.
  RawResponse fromPage = exchange(
      "POST /instance HTTP/1.1\r\nHost: " + hostHeader() + "\r\nOrigin: http://evil.example\r\n"
      "X-Trackwell-Challenge: " + challenge + "\r\nX-Trackwell-Proof: " +
      instanceProof(app_->access.secret(), InstanceSide::secondStart, challenge) + "\r\n\r\n");
  EXPECT_EQ(fromPage.status, 403u);
  EXPECT_EQ(fromPage.body, "{\"error\":\"Invalid origin\"}\n");
}

TEST(InstanceCheck, NothingListeningIsToldApartFromAStranger) {
  // A port just freed: nothing accepts there.
  unsigned short port = 0;
  {
    // Port 0 lets the system pick a free port. The server is destroyed with this block, so the
    // port is closed before the check below runs.
    RequestHandlers none;
    none.answerNow = [](const HttpRequest&) -> std::optional<HttpResponse> { return plainTextResponse(200, "{}"); };
    auto server = HttpServer::listen("127.0.0.1", 0, none);
    ASSERT_TRUE(server.ok());
    port = (*server)->port();
  }
  auto refused = launchCodeFromRunningInstance(std::string(64, 'a'), port);
  ASSERT_FALSE(refused.ok());
  // A program that answers but refuses gives ErrorCode::failed instead, so callers can tell the
  // two apart.
  EXPECT_EQ(refused.error().code(), ErrorCode::nothingListening);
}

}  // namespace
}  // namespace tw::testing
