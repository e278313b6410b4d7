// The backup routes on the real server and file system: setting up,
// backing up, restoring from the list and from another PC's file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/backup/backup_file.h"
#include "host/store/state_store.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Drives the backup routes over HTTP on the fixture's server, then compares the answers with the
// files left on disk and the data held in app_. Most tests save a workspace, set up backups and
// make one, then restore it by name or send a file's bytes. That order matters, as a backup is
// refused without a set-up or without a stored workspace. Revisions are followed throughout: a
// restore counts as a new save, and a refusal must leave the number alone.
const std::string kPassphrase = "long enough passphrase";
// The Cyrillic title makes the tests that restore A cover text with more than one byte to a
// character.
const std::string kStateA = R"({"songs":[{"id":"a","title":"Первая"}],"playlists":[],"entries":[]})";
const std::string kStateB = R"({"songs":[{"id":"b","title":"Second"}],"playlists":[{"id":"p"}],"entries":[]})";

// Binary mode keeps line ends untranslated, so sizes and bytes match the disk. A file that cannot
// be opened gives an empty string, not a failure.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The request steps the tests share. save and backupNow check the status themselves with EXPECT,
// which reports a refusal without stopping; setUp hands its answer back for the caller to check.
class BackupApiTest : public ServerFixture {
 protected:
  // Where backups go when the set-up names no folder; the first test holds it against the
  // default_folder the server reports.
  std::filesystem::path usualFolder() const { return home_->root() / "home" / "Documents" / "Trackwell Backups"; }

  json backups() { return json::parse(get("/api/backups").body); }

  // Asks for the current revision first, because a save carrying a stale one is answered with 409.
  // The number returned is worked out, not read from the answer: a first save sent with revision 0
  // returns 1.
  std::int64_t save(const std::string& state) {
    const auto rev = json::parse(get("/api/state").body).at("rev").get<std::int64_t>();
    RawResponse saved = post("/api/state", "{\"state\":" + state + ",\"rev\":" + std::to_string(rev) + "}");
    EXPECT_EQ(saved.status, 200u) << saved.body;
    return rev + 1;
  }

  // Parsing and dumping puts the keys in alphabetical order, entries before songs, so this text
  // differs from kStateA even when the content is equal. Compare it parsed, or with another result
  // of this method.
  std::string storedState() { return json::parse(get("/api/state").body).at("state").dump(); }

  // A plain helper, not GoogleTest's SetUp hook, so it runs only where a test calls it. An empty
  // folder is left out of the body, and the server then uses its default.
  RawResponse setUp(const std::string& passphrase, const std::string& folder = "") {
    json body = {{"passphrase", passphrase}};
    if (!folder.empty()) body["folder"] = folder;
    return post("/api/backup-settings", body.dump());
  }

  // A refusal carries an error and no backup member, so at throws here and the test ends instead
  // of going on with an empty name.
  std::string backupNow() {
    RawResponse made = post("/api/backup-now", "{}");
    EXPECT_EQ(made.status, 200u) << made.body;
    return json::parse(made.body).at("backup").at("name").get<std::string>();
  }
};

TEST_F(BackupApiTest, NotSetUpSaysSoAndSettingUpChecksThePassphraseAndFolder) {
  json status = backups();
  EXPECT_EQ(status.at("set_up"), false);
  EXPECT_EQ(status.at("default_folder"), usualFolder().string());
  EXPECT_EQ(status.at("folder"), "");
  EXPECT_EQ(status.at("count"), 0);
  EXPECT_EQ(status.at("last_backup"), "");
  EXPECT_TRUE(status.at("recovery").is_null());
  EXPECT_EQ(post("/api/backup-now", "{}").body, "{\"error\":\"Backups are not set up.\"}\n");

  struct Case {
    std::string body;
    unsigned status;
    std::string error;
  };
  // Each body has one thing wrong. Seven characters are one short of the minimum, and the relative
  // folder comes with a passphrase of exactly eight, so only the folder can be the cause of that
  // refusal.
  const Case cases[] = {
      {"{}", 400, "Choose a passphrase to set up backups."},
      {"not json", 400, "Invalid backup settings"},
      {R"({"passphrase":"1234567"})", 400, "Choose a passphrase of at least 8 characters."},
      {json{{"passphrase", std::string(1025, 'p')}}.dump(), 400, "That passphrase is too long."},
      {R"({"passphrase":"12345678","folder":"relative/folder"})", 400, "Choose a full folder path for backups."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RawResponse answer = post("/api/backup-settings", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(json::parse(answer.body).at("error"), c.error);
  }
  // Must stay between the refused set-ups and the good one: neither a refusal nor a status request
  // may create the folder.
  EXPECT_FALSE(std::filesystem::exists(usualFolder()));

  // Eight bytes pass; the passphrase is never echoed nor kept.
  RawResponse done = setUp("12345678");
  ASSERT_EQ(done.status, 200u) << done.body;
  EXPECT_EQ(done.body.find("12345678"), std::string::npos);
  status = json::parse(done.body);
  EXPECT_EQ(status.at("set_up"), true);
  EXPECT_EQ(status.at("folder"), usualFolder().string());
  EXPECT_TRUE(std::filesystem::is_directory(usualFolder()));
  // Read back from disk, so the checks cover what is kept and not just what the running server
  // holds.
  auto stored = loadStateFile(home_->stateFile(), platform::systemFileOps());
  ASSERT_TRUE(stored.ok());
  ASSERT_TRUE(stored->backup.has_value());
  EXPECT_EQ(stored->backup->key.size(), 32u);
  // The loaded record is encoded again for this search, since on Windows the file is sealed and
  // its raw bytes would not show the passphrase even if it were inside.
  EXPECT_EQ(encodeRecord(*stored).find("12345678"), std::string::npos);
  // Nothing stored yet, so nothing is backed up.
  EXPECT_EQ(post("/api/backup-now", "{}").body, "{\"error\":\"There is no workspace to back up yet.\"}\n");
}

TEST_F(BackupApiTest, BackupHoldsTheWorkspaceAndAcknowledgedIdsButNeverTheToken) {
  // Put into the running server's data before the backup is made, so that there is a token and an
  // address it could wrongly include.
  app_->data.account = {"https://service.example", "tw_secret_service_token", "me@relay.example"};
  app_->data.acked = std::vector<std::string>{"event-1"};
  save(kStateA);
  ASSERT_EQ(setUp(kPassphrase).status, 200u);
  const std::string name = backupNow();

  json status = backups();
  EXPECT_EQ(status.at("error"), "");
  ASSERT_GE(status.at("count").get<int>(), 1);
  // The list runs from newest to oldest, so the backup just made must come first. The ASSERT above
  // guards this access, as at throws on an empty list.
  const json& newest = status.at("backups").at(0);
  EXPECT_EQ(newest.at("name"), name);
  EXPECT_EQ(newest.at("opens"), "yes");
  EXPECT_EQ(newest.at("songs"), 1);
  EXPECT_EQ(newest.at("playlists"), 0);
  EXPECT_EQ(newest.at("entries"), 0);
  EXPECT_EQ(status.at("last_backup"), newest.at("created"));

  const std::string bytes = fileBytes(usualFolder() / name);
  EXPECT_EQ(newest.at("size_bytes"), bytes.size());
  // Opened with the passphrase alone, without the key stored on this PC, as it would be after
  // moving to another one.
  auto opened = openBackupWithPassphrase(bytes, kPassphrase);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->first.content.state, app_->data.state);
  EXPECT_EQ(opened->first.content.acked, app_->data.acked);
  // Both searches are needed: the sealed bytes would not show a secret that was inside, and the
  // opened state says nothing of what lies in the clear around it.
  for (const std::string& secret : {std::string("tw_secret_service_token"), std::string("service.example")}) {
    EXPECT_EQ(opened->first.content.state.find(secret), std::string::npos);
    EXPECT_EQ(bytes.find(secret), std::string::npos);
  }
}

// A restore moves the revision forward and never back to the old number. If B is stored as
// revision 2, restoring A gives 3 and the undo gives 4.
TEST_F(BackupApiTest, RestoreBacksUpFirstTakesANewRevisionAndCanBeUndone) {
  save(kStateA);
  ASSERT_EQ(setUp(kPassphrase).status, 200u);
  const std::string ofA = backupNow();
  const std::int64_t revB = save(kStateB);
  const std::string stateB = storedState();

  RawResponse restored = post("/api/backup-restore", json{{"name", ofA}}.dump());
  ASSERT_EQ(restored.status, 200u) << restored.body;
  json answer = json::parse(restored.body);
  EXPECT_EQ(answer.at("rev"), revB + 1);
  EXPECT_EQ(answer.at("restored").at("songs"), 1);
  // The backup of B taken just before the replacement. Were it the same file as ofA, undoing would
  // bring back A.
  const std::string undo = answer.at("undo").get<std::string>();
  EXPECT_NE(undo, ofA);
  EXPECT_EQ(json::parse(storedState()), json::parse(kStateA));
  // A second window still holding B's revision meets the usual conflict.
  RawResponse stale = post("/api/state", "{\"state\":" + kStateB + ",\"rev\":" + std::to_string(revB) + "}");
  EXPECT_EQ(stale.status, 409u);

  // Undo: the backup made just before.
  ASSERT_EQ(post("/api/backup-restore", json{{"name", undo}}.dump()).status, 200u);
  EXPECT_EQ(storedState(), stateB);
  EXPECT_EQ(json::parse(get("/api/state").body).at("rev"), revB + 2);
}

TEST_F(BackupApiTest, BadFilesAndNamesAreRefusedWithNothingChanged) {
  save(kStateA);
  ASSERT_EQ(setUp(kPassphrase).status, 200u);
  const std::string name = backupNow();
  const std::string good = fileBytes(usualFolder() / name);
  // Taken after the set-up, which writes the key into this file; from here on each refusal must
  // leave it byte for byte the same.
  const std::string before = fileBytes(home_->stateFile());

  std::string damaged = good;
  // Flipping one bit always changes the byte, so the copy keeps its length and differs in a single
  // place.
  damaged[damaged.size() / 2] ^= 0x20;
  // The planted files have names of the server's own form. Any other form is refused as not from
  // the list, before the content counts.
  const std::string damagedName = "trackwell-2026-12-01T00-00-00.000Z.twbackup";
  std::ofstream(usualFolder() / damagedName, std::ios::binary) << damaged;
  const std::string shortName = "trackwell-2026-12-02T00-00-00.000Z.twbackup";
  std::ofstream(usualFolder() / shortName, std::ios::binary) << good.substr(0, good.size() - 1);
  const std::string jsonName = "trackwell-2026-12-03T00-00-00.000Z.twbackup";
  std::ofstream(usualFolder() / jsonName, std::ios::binary) << kStateB;

  struct Case {
    std::string body;
    unsigned status;
    std::string error;
  };
  // The status tells the causes apart: 400 for bad content, a bad name or a bad request, 422 for a
  // passphrase that does not fit, 404 for a well-formed name with no file. The name with ../ would
  // lead out of the backup folder and is refused for its form.
  const Case cases[] = {
      {json{{"name", damagedName}}.dump(), 400, "This backup is damaged or incomplete, so nothing was restored from it."},
      {json{{"name", shortName}}.dump(), 400, "This backup is damaged or incomplete, so nothing was restored from it."},
      {json{{"name", jsonName}}.dump(), 400, "This file is not a Trackwell backup."},
      {json{{"name", name}, {"passphrase", "not the passphrase"}}.dump(), 422, "That passphrase does not open this backup."},
      {json{{"name", "../Trackwell/secure-state.bin"}}.dump(), 400, "Choose a backup from the list."},
      {json{{"name", "trackwell-2027-01-01T00-00-00.000Z.twbackup"}}.dump(), 404, "That backup is no longer in its folder."},
      {"{}", 400, "Invalid restore request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RawResponse answer = post("/api/backup-restore", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(json::parse(answer.body).at("error"), c.error);
    EXPECT_EQ(fileBytes(home_->stateFile()), before);
  }
  const json listed = backups();
  // Looking up a name the list lacks gives an empty string, so a missing entry fails the
  // comparisons below as well.
  std::map<std::string, std::string> opens;
  for (const auto& entry : listed.at("backups")) opens[entry.at("name")] = entry.at("opens");
  EXPECT_EQ(opens[name], "yes");
  // The list has one word for what it cannot read, while the restore route says more exactly that
  // this file is no backup.
  EXPECT_EQ(opens[jsonName], "damaged");
}

TEST_F(BackupApiTest, ANewPassphraseLeavesOlderBackupsToTheirOwn) {
  save(kStateA);
  ASSERT_EQ(setUp(kPassphrase).status, 200u);
  const std::string older = backupNow();
  ASSERT_EQ(setUp("a brand new passphrase").status, 200u);
  // Moves the workspace on to B, so that the restore of A at the end makes a visible change.
  save(kStateB);
  (void)backupNow();

  std::map<std::string, std::string> opens;
  const json listed = backups();
  for (const auto& entry : listed.at("backups")) opens[entry.at("name")] = entry.at("opens");
  EXPECT_EQ(opens[older], "passphrase") << older << " " << listed.dump();

  // No passphrase is sent, so only the key now in use can be tried. The error asks for the older
  // passphrase, unlike the one for a passphrase typed wrongly.
  RawResponse refused = post("/api/backup-restore", json{{"name", older}}.dump());
  EXPECT_EQ(refused.status, 422u);
  EXPECT_EQ(json::parse(refused.body).at("error"),
            "This backup was made with another passphrase. Enter the passphrase it was made with.");
  RawResponse restored = post("/api/backup-restore", json{{"name", older}, {"passphrase", kPassphrase}}.dump());
  EXPECT_EQ(restored.status, 200u) << restored.body;
  EXPECT_EQ(json::parse(storedState()), json::parse(kStateA));
}

// A file from another PC, with only its passphrase: the workspace arrives
// byte for byte, and backups are set up here with that passphrase.
TEST_F(BackupApiTest, OpensABackupFromAnotherPcWithItsPassphrase) {
  // Made in the test and never handed to the server, which has only the file and the passphrase to
  // go on.
  auto key = newBackupKey(kPassphrase);
  ASSERT_TRUE(key.ok());
  BackupSummary summary;
  summary.created = "2027-01-01T09:00:00Z";
  summary.version = "0.2.1";
  summary.songs = 1;
  std::string file;
  const std::optional<std::vector<std::string>> acked = std::vector<std::string>{"elsewhere-1"};
  // The callback appends, so the file comes out whole however many pieces it is handed over in.
  ASSERT_TRUE(sealBackup(*key, summary, kStateB, acked, [&](std::string_view bytes) {
                file += bytes;
                return Status{};
              }).ok());

  // The body is one line of JSON, a newline, then the raw file. Content-Length must count all
  // three: with kPassphrase the line is 39 bytes, so it is 40 plus the file's size. Too small a
  // count would cut the file and make it look damaged.
  const auto open = [&](const std::string& passphrase, const std::string& bytes) {
    return exchange("POST /api/backup-open HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
                    "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nContent-Type: application/octet-stream" +
                    "\r\nContent-Length: " +
                    std::to_string(json{{"passphrase", passphrase}}.dump().size() + 1 + bytes.size()) + "\r\n\r\n" +
                    json{{"passphrase", passphrase}}.dump() + "\n" + bytes);
  };
  RawResponse wrong = open("not the one at all", file);
  EXPECT_EQ(wrong.status, 422u);
  EXPECT_EQ(json::parse(wrong.body).at("error"), "That passphrase does not open this backup.");
  std::string cut = file.substr(0, file.size() - 3);
  EXPECT_EQ(open(kPassphrase, cut).status, 400u);
  // Still 0, so neither refusal stored anything. They have to come before the successful opening,
  // which raises the revision and sets up backups.
  EXPECT_EQ(json::parse(get("/api/state").body).at("rev"), 0);

  RawResponse opened = open(kPassphrase, file);
  ASSERT_EQ(opened.status, 200u) << opened.body;
  EXPECT_EQ(json::parse(opened.body).at("rev"), 1);
  // Compared as text, not parsed: the workspace must be stored exactly as it was sealed, with its
  // keys in their first order.
  EXPECT_EQ(app_->data.state, kStateB);
  EXPECT_EQ(app_->data.acked, acked);
  json status = backups();
  EXPECT_EQ(status.at("set_up"), true);
  EXPECT_EQ(status.at("folder"), usualFolder().string());
  // The same passphrase opens what this PC backs up from now on.
  const std::string name = backupNow();
  EXPECT_TRUE(openBackupWithPassphrase(fileBytes(usualFolder() / name), kPassphrase).ok());
}

TEST_F(BackupApiTest, AMissingFolderIsShownAndBackupsResumeWhenItIsBack) {
  // The folder lies one level below stick, so renaming stick takes the whole path away, as pulling
  // out a drive would.
  const std::filesystem::path folder = home_->root() / "stick" / "Backups";
  save(kStateA);
  ASSERT_EQ(setUp(kPassphrase, folder.string()).status, 200u);
  (void)backupNow();
  const int before = backups().at("count").get<int>();
  std::filesystem::rename(home_->root() / "stick", home_->root() / "unplugged");

  RawResponse failed = post("/api/backup-now", "{}");
  EXPECT_EQ(failed.status, 500u);
  const std::string message = "The backup folder " + folder.string() + " cannot be found. Backups resume once it is back.";
  EXPECT_EQ(json::parse(failed.body).at("error"), message);
  EXPECT_EQ(backups().at("error"), message);
  // The failed backup must not make the folder again, or backups would land on whatever disk now
  // answers to that path.
  EXPECT_FALSE(std::filesystem::exists(folder));

  std::filesystem::rename(home_->root() / "unplugged", home_->root() / "stick");
  // Nothing changed since the last good backup: once the folder is seen
  // again, the failure is no longer shown.
  EXPECT_EQ(backups().at("error"), "");
  (void)backupNow();
  EXPECT_EQ(backups().at("error"), "");
  EXPECT_GE(backups().at("count").get<int>(), before + 1);
}

// A workspace that is there is never replaced without a backup of it: with
// no backups set up and the usual folder impossible to make, a file from
// elsewhere is refused and nothing changes.
TEST_F(BackupApiTest, AWorkspaceIsNeverReplacedWithoutABackupOfIt) {
  save(kStateA);
  std::filesystem::create_directories(home_->root() / "home");
  // A plain file at this path makes it impossible to create the usual folder beneath it, whatever
  // rights the account has.
  std::ofstream(home_->root() / "home" / "Documents") << "a file where the folder would be";
  auto key = newBackupKey(kPassphrase);
  ASSERT_TRUE(key.ok());
  BackupSummary summary;
  summary.created = "2027-01-01T09:00:00Z";
  std::string file;
  ASSERT_TRUE(sealBackup(*key, summary, kStateB, std::nullopt, [&](std::string_view bytes) {
                file += bytes;
                return Status{};
              }).ok());
  const std::string line = json{{"passphrase", kPassphrase}}.dump();
  // The previous tests show such a file accepted without a set-up when no workspace is stored.
  // Here A would be lost, so the server must first back it up, cannot, and refuses.
  RawResponse refused =
      exchange("POST /api/backup-open HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
               "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nContent-Length: " +
               std::to_string(line.size() + 1 + file.size()) + "\r\n\r\n" + line + "\n" + file);
  EXPECT_EQ(refused.status, 409u);
  EXPECT_EQ(json::parse(refused.body).at("error"),
            "Set up backups first, so the current workspace is kept before it is replaced.");
  EXPECT_EQ(json::parse(storedState()), json::parse(kStateA));
  // Revision 1 comes from the save at the start, so the refused opening has not counted as a
  // change.
  EXPECT_EQ(json::parse(get("/api/state").body).at("rev"), 1);
}

}  // namespace
}  // namespace tw::testing
