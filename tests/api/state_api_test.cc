// The state, status and quit endpoints against the running server and the
// real encrypted file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/api/state_api.h"
#include "host/store/state_store.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/open_files.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;

// Posts JSON bodies to the running server and checks both its answers and the encrypted file,
// which loadStateFile reads back as a restart would. A save carries a state and the revision its
// sender last saw; it is accepted only if that is the current revision, which then rises by one,
// so tests carry the number from save to save. A refused or failed save must leave the revision,
// the state GET returns and the file's bytes unchanged. Failure tests swap app_->files for a
// failing set for one request, then put the system's back before reading anything. The constant
// here holds the three arrays with nothing in them, which is enough to be accepted.
const std::string kEmptyWorkspace = R"({"songs":[],"playlists":[],"entries":[]})";

// Pastes the state in as raw text, so tests can send broken or wrongly typed JSON. For example,
// saveBody("null", 0) gives {"state":null,"rev":0}.
std::string saveBody(const std::string& state, long long rev) {
  return "{\"state\":" + state + ",\"rev\":" + std::to_string(rev) + "}";
}

// Gives songs the ids s0, s1 and so on, with a comma before each but the first. Different counts
// give different states, which lets tests tell saves apart, and 500 and 501 stand on either side
// of the song limit.
std::string workspaceWithSongs(std::size_t count) {
  std::string songs;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) songs += ',';
    songs += "{\"id\":\"s" + std::to_string(i) + "\",\"title\":\"Song\"}";
  }
  return "{\"songs\":[" + songs + "],\"playlists\":[],\"entries\":[]}";
}

// Reads the bytes as they lie on disk, still encrypted. A file that cannot be opened gives an
// empty string.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StateApiTest : public ServerFixture {
 protected:
  // A save that carries its identity, as the page sends every save.
  RawResponse postSave(const std::string& body, const std::string& saveId) {
    return exchange("POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
                    "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nX-Trackwell-Save: " + saveId +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
  }

  std::filesystem::path temporaryFile() const {
    std::filesystem::path temporary = home_->stateFile();
    // += appends to the file name itself, where /= would name an entry inside a folder. A save
    // writes to this path first and then renames it over the state file.
    return temporary += ".tmp";
  }
};

TEST_F(StateApiTest, FirstStartAnswersEmptyStateAndStatus) {
  EXPECT_EQ(get("/api/state").body, "{\"rev\":0,\"state\":null}\n");
  EXPECT_EQ(get("/api/status").body,
            "{\"alias\":\"\",\"connected\":false,\"csrf\":\"" + app_->csrf +
                "\",\"last_error\":\"\",\"last_success\":\"\",\"max_state_bytes\":" +
                std::to_string(kMaxStateBytes) + ",\"service\":\"\",\"storage_problem\":\"\",\"update_failure\":\"\"}\n");
  EXPECT_EQ(app_->csrf.size(), 64u);
  EXPECT_EQ(app_->csrf.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home_->stateFile().parent_path()));
}

TEST_F(StateApiTest, SaveChecksInTheirOrder) {
  struct Case {
    std::string name, body;
    unsigned status;
    std::string reply;
  };
  // The replies follow the order of the checks. A body that does not parse, or whose rev is not a
  // whole number, is an invalid state; then the revision is compared; then a missing state gives
  // the size error; last, the contents are checked as a playlist database.
  const std::string invalid_state = "{\"error\":\"Invalid state\"}\n";
  const std::string bad_size = "{\"error\":\"Invalid state size or JSON\"}\n";
  const std::string bad_db = "{\"error\":\"Invalid playlist database\"}\n";
  const std::string conflict =
      "{\"error\":\"Another tab updated your data. Reload to continue.\"}\n";
  // Each row sends revision 0 and relies on no earlier row having been saved, apart from the one
  // that sends 3 to force a conflict. That row's state, 7, would be refused too, so the 409 shows
  // which check comes first.
  const Case cases[] = {
      {"not JSON", "state=1", 400, invalid_state},
      {"empty body", "", 400, invalid_state},
      {"two values", saveBody(kEmptyWorkspace, 0) + saveBody(kEmptyWorkspace, 0), 400,
       invalid_state},
      {"stray characters", saveBody(kEmptyWorkspace, 0) + "x", 400, invalid_state},
      {"rev as text", "{\"state\":" + kEmptyWorkspace + ",\"rev\":\"0\"}", 400, invalid_state},
      {"rev not whole", "{\"state\":" + kEmptyWorkspace + ",\"rev\":0.5}", 400, invalid_state},
      {"array body", "[]", 400, invalid_state},
      {"revision is tested before the state", "{\"state\":7,\"rev\":3}",
       409, conflict},
      {"no state", "{\"rev\":0}", 400, bad_size},
      {"state null", saveBody("null", 0), 400, bad_db},
      {"state empty object", saveBody("{}", 0), 400, bad_db},
      {"state an array", saveBody("[]", 0), 400, bad_db},
      {"songs null", saveBody(R"({"songs":null,"playlists":[],"entries":[]})", 0), 400, bad_db},
      {"songs not an array", saveBody(R"({"songs":{},"playlists":[],"entries":[]})", 0), 400,
       bad_db},
      {"song id a number", saveBody(R"({"songs":[{"id":1}],"playlists":[],"entries":[]})", 0),
       400, bad_db},
      {"song a number", saveBody(R"({"songs":[1],"playlists":[],"entries":[]})", 0), 400,
       bad_db},
      {"curator a number",
       saveBody(R"({"songs":[],"playlists":[{"curator":2}],"entries":[]})", 0), 400, bad_db},
      {"entry songId reaches its field",
       saveBody(R"({"songs":[],"playlists":[],"entries":[{"songId":5}]})", 0), 400, bad_db},
      {"501 songs", saveBody(workspaceWithSongs(501), 0), 400, bad_db},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponse response = post("/api/state", c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.reply);
  }
  // Checked once after all the rows: had one of them slipped through, the revision would no longer
  // be 0 or a file would exist.
  EXPECT_EQ(get("/api/state").body, "{\"rev\":0,\"state\":null}\n");
  EXPECT_FALSE(std::filesystem::exists(home_->stateFile()));
  EXPECT_FALSE(std::filesystem::exists(temporaryFile()));
}

TEST_F(StateApiTest, AcceptedStatesAreStoredCompactedAsSent) {
  struct Case {
    std::string name, state, stored;
    // What GET answers, when not the stored text itself.
    std::string answered = {};
  };
  const Case cases[] = {
      {"minimal", kEmptyWorkspace, kEmptyWorkspace},
      {"500 songs", workspaceWithSongs(500), workspaceWithSongs(500)},
      {"extra keys, member order, number text and escapes kept",
       "{ \"zeta\" : 1.50 , \"songs\" : [ null , {\"id\":null,\"x\":[1e2]} ],\n"
       "  \"Playlists\":[], \"entries\":[{\"ID\":\"e\",\"playlistid\":\"p\"}], \"a\":\"<b>&\\u0041\" }",
       "{\"zeta\":1.50,\"songs\":[null,{\"id\":null,\"x\":[1e2]}],\"Playlists\":[],"
       "\"entries\":[{\"ID\":\"e\",\"playlistid\":\"p\"}],\"a\":\"\\u003cb\\u003e\\u0026\\u0041\"}"},
      // Stored as sent; answered in ASCII, the same value.
      {"text beyond ASCII",
       "{\"songs\":[{\"id\":\"s\",\"title\":\"Caf\xc3\xa9 \xd7\xa9\xf0\x9f\x8e\xb5\"}],\"playlists\":[],\"entries\":[]}",
       "{\"songs\":[{\"id\":\"s\",\"title\":\"Caf\xc3\xa9 \xd7\xa9\xf0\x9f\x8e\xb5\"}],\"playlists\":[],\"entries\":[]}",
       "{\"songs\":[{\"id\":\"s\",\"title\":\"Caf\\u00e9 \\u05e9\\ud83c\\udfb5\"}],\"playlists\":[],\"entries\":[]}"},
  };
  long long rev = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponse response = post("/api/state", saveBody(c.state, rev));
    // Stops the test on a failure, because later rows send a revision that counts on this save.
    ASSERT_EQ(response.status, 200u) << response.body;
    ++rev;
    EXPECT_EQ(response.body, "{\"rev\":" + std::to_string(rev) + "}\n");
    EXPECT_EQ(get("/api/state").body, "{\"rev\":" + std::to_string(rev) + ",\"state\":" +
                                          (c.answered.empty() ? c.stored : c.answered) + "}\n");
  }
  // What was stored survives a restart.
  auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  EXPECT_EQ(reloaded->rev, rev);
  // The last row is the one whose answer differs from its stored text, so this shows the file
  // holds the UTF-8 as sent and not the escaped answer.
  EXPECT_EQ(reloaded->state, std::end(cases)[-1].stored);
  // Each file a save replaced is let go once the save has answered.
  for (int wait = 0; wait < 200 && test::openReplacedFiles(home_->stateFile()) > 0; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(test::openReplacedFiles(home_->stateFile()), 0u);
}

// A save may be written while it is still being checked, on the guess that
// its body is laid out as the page sends it; whatever the layout, what is
// stored is what the check read, and a restart reads it back the same.
TEST_F(StateApiTest, TheStoredStateIsWhatTheCheckReadHoweverTheBodyIsLaidOut) {
  const std::string a = workspaceWithSongs(1);
  const std::string b = workspaceWithSongs(2);
  const std::string ampersand = R"({"songs":[{"id":"s","title":"R&B"}],"playlists":[],"entries":[]})";
  // The body is a function because the revision to send is known only once the earlier rows have
  // been saved.
  struct Case {
    std::string name;
    std::function<std::string(long long)> body;
    std::string stored;
  };
  const auto rev = [](long long r) { return std::to_string(r); };
  // Neighbouring rows store different states, so a save that wrongly left the previous one in
  // place would show. Where the state is given twice the last one counts: b comes first, but a is
  // stored.
  const Case cases[] = {
      {"as the page sends it", [&](long long r) { return saveBody(b, r); }, b},
      {"revision first", [&](long long r) { return "{\"rev\":" + rev(r) + ",\"state\":" + a + "}"; }, a},
      {"another member before the revision",
       [&](long long r) { return "{\"state\":" + b + ",\"note\":1,\"rev\":" + rev(r) + "}"; }, b},
      {"the state given twice",
       [&](long long r) { return "{\"state\":" + b + ",\"state\":" + a + ",\"rev\":" + rev(r) + "}"; }, a},
      {"spaces between",
       [&](long long r) { return "{ \"state\" : " + b + " , \"rev\" : " + rev(r) + " }"; }, b},
      {"text stored escaped", [&](long long r) { return saveBody(ampersand, r); },
       R"({"songs":[{"id":"s","title":"R\u0026B"}],"playlists":[],"entries":[]})"},
      {"spaces inside the state",
       [&](long long r) { return saveBody(R"({ "songs" : [ ] , "playlists":[],"entries":[]})", r); },
       kEmptyWorkspace},
      {"the same state again", [&](long long r) { return saveBody(a, r); }, a},
  };
  // Serves both as the revision the next row sends and as the number of saves accepted so far.
  long long stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponse response = post("/api/state", c.body(stored));
    ASSERT_EQ(response.status, 200u) << response.body;
    ++stored;
    EXPECT_EQ(get("/api/state").body, "{\"rev\":" + rev(stored) + ",\"state\":" + c.stored + "}\n");
    // Reads the file after each save, not just at the end, so a difference between memory and disk
    // is pinned to the layout that caused it.
    auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
    ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
    EXPECT_EQ(reloaded->rev, stored);
    EXPECT_EQ(reloaded->state, c.stored);
    EXPECT_FALSE(std::filesystem::exists(temporaryFile()));
  }
  // Refused after its file was written: the file written goes, the stored
  // one stays.
  const std::string file = fileBytes(home_->stateFile());
  // Both bodies parse and carry the current revision, so they get as far as the last check before
  // being refused.
  EXPECT_EQ(post("/api/state", saveBody(workspaceWithSongs(501), stored)).status, 400u);
  EXPECT_EQ(post("/api/state", saveBody(R"({"songs":[1],"playlists":[],"entries":[]})", stored)).status, 400u);
  EXPECT_EQ(fileBytes(home_->stateFile()), file);
  EXPECT_FALSE(std::filesystem::exists(temporaryFile()));
}

// The largest save is the workspace limit, envelope included. Anything
// larger, cut off or broken is refused and leaves memory and file as they
// were.
TEST_F(StateApiTest, LargestSaveIsStoredAndLargerOrBrokenOnesChangeNothing) {
  // A valid save whose whole body is `size` bytes.
  auto bodyOfSize = [](std::size_t size, long long rev) {
    const std::string frame = saveBody(R"({"songs":[],"playlists":[],"entries":[],"pad":""})", rev);
    return saveBody(R"({"songs":[],"playlists":[],"entries":[],"pad":")" +
                        std::string(size - frame.size(), 'x') + "\"}",
                    rev);
  };
  const std::string atLimit = bodyOfSize(kMaxStateBytes, 0);
  ASSERT_EQ(atLimit.size(), kMaxStateBytes);
  RawResponse stored = post("/api/state", atLimit);
  ASSERT_EQ(stored.status, 200u) << stored.body;
  EXPECT_EQ(stored.body, "{\"rev\":1}\n");
  const std::string file = fileBytes(home_->stateFile());
  auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  EXPECT_EQ(reloaded->rev, 1);
  // The envelope around the state is 18 bytes at a one-digit revision, {"state":,"rev":0}. This
  // state has no spaces to drop and nothing to escape, so its stored length is exactly the rest.
  EXPECT_EQ(reloaded->state.size(), kMaxStateBytes - saveBody("", 0).size());

  const std::string tooLarge = "{\"error\":\"Request body too large\"}\n";
  // Carries a valid cookie and token, so the refusals below are about the body. The blank line
  // that ends the headers is left for each block to add after its own length header.
  const std::string head = "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " +
                           sessionCookie() + "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\n";
  {
    SCOPED_TRACE("one byte over, announced: refused before it is read");
    RawConnection connection(port_);
    // Sends the headers and no body, so the 413 can only come from the announced length.
    ASSERT_TRUE(connection.send(head + "Content-Length: " + std::to_string(kMaxStateBytes + 1) + "\r\n\r\n"));
    RawResponse over = connection.read(false, 5s);
    EXPECT_EQ(over.status, 413u);
    EXPECT_EQ(over.body, tooLarge);
  }
  {
    SCOPED_TRACE("one byte over, in chunks: refused where it passes the limit");
    RawConnection connection(port_);
    std::string chunkSize(16, '\0');
    // Chunk sizes are written in hex. snprintf returns the number of digits, and resizing to it
    // cuts off the terminator and the unused bytes: 255 would leave just "ff".
    chunkSize.resize(std::snprintf(chunkSize.data(), chunkSize.size(), "%zx", kMaxStateBytes + 1));
    // Just eight bytes of the chunk follow its size line, so the server has to refuse on the
    // announced size without waiting for the rest.
    ASSERT_TRUE(connection.send(head + "Transfer-Encoding: chunked\r\n\r\n" + chunkSize + "\r\n{\"rev\":1"));
    RawResponse over = connection.read(false, 5s);
    EXPECT_EQ(over.status, 413u);
    EXPECT_EQ(over.body, tooLarge);
  }
  {
    SCOPED_TRACE("cut off after its first MiB");
    RawConnection connection(port_);
    // Revision 1 is the current one, so this body would be saved if it arrived whole; being cut
    // short is all that is wrong with it.
    const std::string whole = bodyOfSize(kMaxStateBytes, 1);
    // Whether the server is still reading when the sender gives up or has
    // closed on its time limit, nothing of it may be stored.
    (void)connection.send(head + "Content-Length: " + std::to_string(whole.size()) + "\r\n\r\n" +
                          whole.substr(0, 1'048'576));
  }
  {
    SCOPED_TRACE("broken at its end");
    std::string broken = bodyOfSize(kMaxStateBytes, 1);
    // The body ends in "rev":1} and the third byte from the end is the colon, so the fault appears
    // only after the whole state has been read.
    broken[broken.size() - 3] = ',';
    RawResponse refused = post("/api/state", broken);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, "{\"error\":\"Invalid state\"}\n");
  }
  // The file was not written again (a save writes a fresh key), so the
  // revision stored is still the first.
  EXPECT_EQ(fileBytes(home_->stateFile()), file);
  EXPECT_EQ(post("/api/state", saveBody(kEmptyWorkspace, 1)).body, "{\"rev\":2}\n");
}

// The size rule is measured on the stored form, where "<", ">" and "&"
// take six bytes, and so does a broken UTF-8 byte, written as the escape of
// U+FFFD: a workspace that takes
// exactly the limit there is saved, one byte more is refused with the
// figures, a client error that leaves everything as it was.
TEST_F(StateApiTest, TheSizeLimitIsMeasuredOnWhatIsStored) {
  const std::string frame = R"({"songs":[],"playlists":[],"entries":[],"pad":""})";
  struct Case {
    std::string name;
    std::string grows;             // one character of the pad as sent
    std::size_t storedPerCharacter;  // what it takes as stored
  };
  const Case cases[] = {
      {"escaped marks", "<>&", 18},
      {"broken UTF-8", "\xff", 6},
  };
  long long rev = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fifth of the limit in growing characters, the rest plain.
    const std::size_t growing = kMaxStateBytes / 5 / c.storedPerCharacter;
    auto stateOfStoredSize = [&](std::size_t stored) {
      std::string pad;
      for (std::size_t i = 0; i < growing; ++i) pad += c.grows;
      pad.append(stored - frame.size() - growing * c.storedPerCharacter, 'x');
      return R"({"songs":[],"playlists":[],"entries":[],"pad":")" + pad + "\"}";
    };
    const std::string over = saveBody(stateOfStoredSize(kMaxStateBytes + 1), rev);
    ASSERT_LT(over.size(), kMaxStateBytes);
    const std::string before = fileBytes(home_->stateFile());
    RawResponse refused = post("/api/state", over);
    EXPECT_EQ(refused.status, 413u);
    EXPECT_EQ(refused.body, "{\"error\":\"The workspace takes 41,943,041 bytes as Trackwell stores it, more than the "
                            "41,943,040 bytes it can save; nothing was saved.\"}\n");
    EXPECT_EQ(fileBytes(home_->stateFile()), before);

    RawResponse stored = post("/api/state", saveBody(stateOfStoredSize(kMaxStateBytes), rev));
    ASSERT_EQ(stored.status, 200u) << stored.body;
    ++rev;
    auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
    ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
    EXPECT_EQ(reloaded->rev, rev);
    EXPECT_EQ(reloaded->state.size(), kMaxStateBytes);
  }
  // Stored at the limit, the record still saves for what else it holds.
  EXPECT_EQ(post("/api/ack", R"({"ids":["e1"]})").status, 200u);
}

// A save sent again with its identity, after its answer was lost, gets the
// revision it made, never the conflict; a different save from that old
// revision still meets it, and a save without an identity is as before.
TEST_F(StateApiTest, ASaveSentAgainIsAnsweredWithTheRevisionItMade) {
  const std::string first = workspaceWithSongs(1);
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(postSave(saveBody(first, 0), id).body, "{\"rev\":1}\n");
  const std::string file = fileBytes(home_->stateFile());
  RawResponse again = postSave(saveBody(first, 0), id);
  EXPECT_EQ(again.status, 200u);
  EXPECT_EQ(again.body, "{\"rev\":1}\n");
  EXPECT_EQ(fileBytes(home_->stateFile()), file);  // not written again

  RawResponse other = postSave(saveBody(workspaceWithSongs(2), 0), "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(other.status, 409u);
  EXPECT_EQ(post("/api/state", saveBody(workspaceWithSongs(2), 0)).status, 409u);

  // Later saves do not change what the first is answered with.
  EXPECT_EQ(postSave(saveBody(workspaceWithSongs(3), 1), "second-save-id-0000000001").body, "{\"rev\":2}\n");
  EXPECT_EQ(postSave(saveBody(first, 0), id).body, "{\"rev\":1}\n");
  EXPECT_EQ(get("/api/state").body, "{\"rev\":2,\"state\":" + workspaceWithSongs(3) + "}\n");

  // A refused save is not remembered: sent again it is checked again.
  const std::string refusedId = "refused-save-0000000000001";
  EXPECT_EQ(postSave(saveBody(workspaceWithSongs(501), 2), refusedId).status, 400u);
  EXPECT_EQ(postSave(saveBody(workspaceWithSongs(4), 2), refusedId).body, "{\"rev\":3}\n");

  for (const std::string& bad : {std::string("short"), std::string(65, 'a'), std::string("0123456789abcdef!")}) {
    SCOPED_TRACE(bad);
    RawResponse refused = postSave(saveBody(workspaceWithSongs(5), 3), bad);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, "{\"error\":\"Invalid state\"}\n");
  }
  EXPECT_EQ(get("/api/state").body, "{\"rev\":3,\"state\":" + workspaceWithSongs(4) + "}\n");
}

TEST_F(StateApiTest, SecondTabHoldingTheSameRevisionMeetsTheConflict) {
  ASSERT_EQ(post("/api/state", saveBody(kEmptyWorkspace, 0)).status, 200u);
  const std::string tab_a = workspaceWithSongs(1);
  const std::string tab_b = workspaceWithSongs(2);
  EXPECT_EQ(post("/api/state", saveBody(tab_a, 1)).body, "{\"rev\":2}\n");
  // The first tab's save moved the revision to 2, so this one, still based on 1, is refused
  // instead of overwriting it.
  RawResponse second = post("/api/state", saveBody(tab_b, 1));
  EXPECT_EQ(second.status, 409u);
  EXPECT_EQ(second.body,
            "{\"error\":\"Another tab updated your data. Reload to continue.\"}\n");
  EXPECT_EQ(get("/api/state").body, "{\"rev\":2,\"state\":" + tab_a + "}\n");
}

// Every step of a save that can fail leaves the old file whole and the
// record in memory as it was. A failing folder flush comes after the
// rename has already replaced the file, so that save stands.
TEST_F(StateApiTest, FailedSaveStepLeavesFileAndMemoryAsBefore) {
  const std::string old_state = workspaceWithSongs(1);
  ASSERT_EQ(post("/api/state", saveBody(old_state, 0)).status, 200u);
  const std::string old_file = fileBytes(home_->stateFile());

  const FailingStep steps[] = {FailingStep::makeFolders, FailingStep::createFile,
                               FailingStep::write,       FailingStep::flush,
                               FailingStep::close,       FailingStep::rename};
  // Every round sends revision 1. If a failed save had raised the revision, the next round would
  // meet a 409 instead of the 500 expected here.
  for (FailingStep step : steps) {
    SCOPED_TRACE(stepName(step));
    FailingFileOps failing(step);
    // The failing set lives only for this round and app_->files merely points at it, so the
    // pointer goes back right after the request, before the object is gone and before the checks
    // that follow.
    app_->files = &failing;
    RawResponse response = post("/api/state", saveBody(workspaceWithSongs(3), 1));
    app_->files = &platform::systemFileOps();
    EXPECT_EQ(response.status, 500u);
    EXPECT_EQ(response.body, "{\"error\":\"Could not protect and save database\"}\n");
    EXPECT_EQ(get("/api/state").body, "{\"rev\":1,\"state\":" + old_state + "}\n");
    EXPECT_EQ(fileBytes(home_->stateFile()), old_file);
    auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded->rev, 1);
  }

  // The same swap for the step that comes after the rename: here the reply, the revision and the
  // file must all show the new state.
  FailingFileOps failing_folder_flush(FailingStep::flushFolder);
  app_->files = &failing_folder_flush;
  RawResponse response = post("/api/state", saveBody(workspaceWithSongs(3), 1));
  app_->files = &platform::systemFileOps();
  EXPECT_EQ(response.body, "{\"rev\":2}\n");
  auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->rev, 2);
  EXPECT_EQ(reloaded->state, workspaceWithSongs(3));
}

// Large saves have their file written while the body arrives. Whatever the
// body holds, however it is laid out and wherever its pieces are cut (inside
// a string, an escape, a character beyond ASCII, a number, the revision),
// the answer and what is stored are those of the check on the whole body,
// and nothing is left beside the state file.
TEST_F(StateApiTest, LargeSavesAreAnsweredAsTheWholeBodyIsWhereverItArrivesCut) {
  // Several chunks of the sealed file, with the awkward bytes placed near
  // the cuts below.
  const std::string pad(3 * 1'048'576, 'p');
  const std::string awkward = "R&B \\u00e9\\\"q\\\" Caf\xc3\xa9 \xf0\x9f\x8e\xb5 <";
  const auto large = [&](const std::string& middle, const std::string& end) {
    return R"({"songs":[{"id":"s","title":")" + awkward + R"("}],"playlists":[],"entries":[],"pad":")" + pad +
           middle + pad + R"(","n":-12.5e3)" + end + "}";
  };
  const std::string valid = large("", "");
  const std::string stored =
      R"({"songs":[{"id":"s","title":"R\u0026B \u00e9\"q\" Caf)"
      "\xc3\xa9 \xf0\x9f\x8e\xb5 "
      R"(\u003c"}],"playlists":[],"entries":[],"pad":")" +
      pad + pad + R"(","n":-12.5e3})";
  struct Case {
    std::string name;
    std::string body;
    unsigned status;
    std::string answer;
  };
  const std::string invalidState = "{\"error\":\"Invalid state\"}\n";
  const Case cases[] = {
      {"as the page sends it", saveBody(valid, 0), 200, "{\"rev\":1}\n"},
      {"revision first", "{\"rev\":1,\"state\":" + valid + "}", 200, "{\"rev\":2}\n"},
      {"spaces around the workspace", "{\"state\": " + valid + " ,\"rev\":2}", 200, "{\"rev\":3}\n"},
      {"invalid at its very end", saveBody(valid, 3).substr(0, saveBody(valid, 3).size() - 1) + "]", 400,
       invalidState},
      {"invalid in its middle", saveBody(large("\x01", ""), 3), 400, invalidState},
      {"invalid in its last bytes", saveBody(large("", ",\"x\":tru"), 3), 400, invalidState},
      {"a stale revision", saveBody(valid, 1), 409,
       "{\"error\":\"Another tab updated your data. Reload to continue.\"}\n"},
      {"not the workspace the server reads", saveBody(R"({"songs":{},"pad":")" + pad + "\"}", 3), 400,
       "{\"error\":\"Invalid playlist database\"}\n"},
      {"as the page sends it, once more", saveBody(valid, 3), 200, "{\"rev\":4}\n"},
  };
  const std::string head = "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
                           "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nContent-Type: application/json\r\n";
  std::mt19937 random(36);
  long long rev = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fileBefore = fileBytes(home_->stateFile());
    const std::string request = head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    const std::size_t bodyAt = request.size() - c.body.size();
    // Cuts inside the awkward title, at random, and one byte before the end.
    std::vector<std::size_t> cuts;
    const std::size_t title = request.find("R&B");
    for (std::size_t at = 0; title != std::string::npos && at < awkward.size(); at += 3) cuts.push_back(title + at);
    for (int n = 0; n < 6; ++n) cuts.push_back(bodyAt + random() % c.body.size());
    cuts.push_back(request.size() - 1);
    std::sort(cuts.begin(), cuts.end());
    RawConnection connection(port_);
    std::size_t sent = 0;
    for (std::size_t cut : cuts) {
      if (cut <= sent) continue;
      ASSERT_TRUE(connection.send(request.substr(sent, cut - sent)));
      sent = cut;
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(connection.send(request.substr(sent)));
    RawResponse response = connection.read(false, 10s);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.answer);
    if (c.status == 200) {
      ++rev;
      // Memory holds it too: answered in ASCII, where "\xc3\xa9" takes six
      // bytes and the note twelve.
      const std::string answered = get("/api/state").body;
      const std::string frame = "{\"rev\":" + std::to_string(rev) + ",\"state\":";
      EXPECT_EQ(answered.substr(0, frame.size()), frame);
      EXPECT_EQ(answered.size(), frame.size() + stored.size() + 4 + 8 + 2);
      auto reloaded = loadStateFile(home_->stateFile(), platform::systemFileOps());
      ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
      EXPECT_EQ(reloaded->rev, rev);
      EXPECT_TRUE(reloaded->state == stored);
    } else {
      EXPECT_EQ(fileBytes(home_->stateFile()), fileBefore);
    }
    std::filesystem::path arriving = home_->stateFile();
    arriving += ".arriving.tmp";
    EXPECT_FALSE(std::filesystem::exists(arriving));
    EXPECT_FALSE(std::filesystem::exists(temporaryFile()));
  }
}

// A large save meets a disk that refuses a step as a small one does.
TEST_F(StateApiTest, LargeSaveFailingAStepLeavesFileAndMemoryAsBefore) {
  const std::string state = R"({"songs":[],"playlists":[],"entries":[],"pad":")" + std::string(2'000'000, 'p') + "\"}";
  ASSERT_EQ(post("/api/state", saveBody(kEmptyWorkspace, 0)).status, 200u);
  const std::string oldFile = fileBytes(home_->stateFile());
  for (FailingStep step : {FailingStep::makeFolders, FailingStep::createFile, FailingStep::write,
                           FailingStep::flush, FailingStep::close, FailingStep::rename}) {
    SCOPED_TRACE(stepName(step));
    FailingFileOps failing(step);
    app_->files = &failing;
    RawResponse response = post("/api/state", saveBody(state, 1));
    app_->files = &platform::systemFileOps();
    EXPECT_EQ(response.status, 500u);
    EXPECT_EQ(response.body, "{\"error\":\"Could not protect and save database\"}\n");
    EXPECT_EQ(get("/api/state").body, "{\"rev\":1,\"state\":" + kEmptyWorkspace + "}\n");
    EXPECT_EQ(fileBytes(home_->stateFile()), oldFile);
  }
  EXPECT_EQ(post("/api/state", saveBody(state, 1)).body, "{\"rev\":2}\n");
}

TEST_F(StateApiTest, SaveBlockedByAFolderWhereTheTemporaryFileGoes) {
  const std::string old_state = workspaceWithSongs(1);
  ASSERT_EQ(post("/api/state", saveBody(old_state, 0)).status, 200u);
  std::filesystem::path temporary = home_->stateFile();
  temporary += ".tmp";
  // Puts a folder where the temporary file belongs. The entry inside keeps it from being removed
  // as an empty folder, so the save cannot clear its own way.
  std::filesystem::create_directories(temporary / "blocker");

  RawResponse response = post("/api/state", saveBody(workspaceWithSongs(2), 1));
  EXPECT_EQ(response.status, 500u);
  EXPECT_EQ(response.body, "{\"error\":\"Could not protect and save database\"}\n");
  EXPECT_EQ(get("/api/state").body, "{\"rev\":1,\"state\":" + old_state + "}\n");

  // Once the obstacle is gone the same revision saves.
  std::filesystem::remove_all(temporary);
  // Revision 1 is still accepted, so the blocked save did not use it up.
  EXPECT_EQ(post("/api/state", saveBody(workspaceWithSongs(2), 1)).body, "{\"rev\":2}\n");
}

TEST_F(StateApiTest, QuitAnswersThenEndsTheProcessAbout300msLater) {
  // Taken before the request, so the time measured also covers the request itself.
  auto start = std::chrono::steady_clock::now();
  RawResponse response = post("/api/quit", "");
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "{\"ok\":true}\n");
  // The reply has to arrive before the exit, or the page would never learn that quitting worked.
  EXPECT_EQ(exits_.load(), 0);
  // Waits at most five seconds, so an exit that never comes fails the count below instead of
  // hanging the test.
  while (exits_.load() == 0 && std::chrono::steady_clock::now() - start < 5s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(exits_.load(), 1);
  // Checks the lower bound, the pause that gives the reply time to leave; the wait above sets the
  // upper one.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

}  // namespace
}  // namespace tw::testing
