// The Secret Service store, against a real gnome-keyring-daemon on a private
// session bus started for each test (never the user's own bus). The login
// keyring is created unlocked with a throwaway password; no display is set,
// so a prompt could never be answered: a test that prompted would hang
// until ctest's time limit instead of passing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform_fixtures.h"
#include "probe.h"

extern char** environ;

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnavailable = "the system keyring is not available (";
constexpr const char* kMissing =
    "the key for this data is missing from the system keyring";

// dbus-run-session with a shell inside that runs `start`, prints the bus
// address, waits for its standard input to close, runs `finish` and ends,
// which ends the bus. Whatever `start` launched must be ended and waited for
// by `finish`, so that nothing still writes into the test's folders after
// the test has removed them.
class PrivateSessionBus {
 public:
  PrivateSessionBus(const std::vector<std::string>& busOptions,
                    const std::string& start, const std::string& finish) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> args = {"dbus-run-session"};
    args.insert(args.end(), busOptions.begin(), busOptions.end());
    args.insert(args.end(),
                {"--", "sh", "-c",
                 start + "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"\n"
                         "cat >/dev/null\n" + finish});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int error = posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr,
                             argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    if (error != 0) {
      pid_ = -1;
      ::close(fromChild[0]);
      return;
    }
    address_ = readLine(fromChild[0]);
    ::close(fromChild[0]);
  }

  ~PrivateSessionBus() { stop(); }

  const std::string& address() const { return address_; }

 private:
  void stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  static std::string readLine(int fd) {
    std::string line;
    char c = 0;
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, 60000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') {
      line.push_back(c);
    }
    return line;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::string address_;
};

class KeyringKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::isolateUser(environment_, root_.path());
    fs::create_directories(root_.path() / "scratch");
    bus_ = std::make_unique<PrivateSessionBus>(
        std::vector<std::string>{},
        "printf '%s' trackwell-test-password |"
        " gnome-keyring-daemon --foreground --unlock --components=secrets"
        " >/dev/null 2>&1 &\n"
        "keyring=$!\n"
        // Until the daemon owns its bus name, a call to the service would
        // start a second, keyring-less daemon.
        "tries=0\n"
        "until dbus-send --session --print-reply --dest=org.freedesktop.DBus"
        " /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner"
        " string:org.freedesktop.secrets | grep -q 'boolean true'; do\n"
        "  tries=$((tries + 1)); [ \"$tries\" -lt 400 ] || exit 1; sleep 0.05\n"
        "done\n",
        "kill \"$keyring\"; wait \"$keyring\"\n");
    ASSERT_FALSE(bus_->address().empty()) << "no session bus with a keyring";
    environment_.set("DBUS_SESSION_BUS_ADDRESS", bus_->address());
  }

  void TearDown() override { bus_.reset(); }

  fs::path keyFile() const { return root_.path() / "data/trackwell/state.key"; }

  // Items holding the program's key, as the keyring's own tool sees them.
  int keysInKeyring() {
    auto run = test::runProgram(
        {"secret-tool", "search", "--all", "application", "trackwell", "purpose",
         "state-key"});
    int items = 0;
    for (std::size_t at = run.output.find("[/"); at != std::string::npos;
         at = run.output.find("[/", at + 1)) {
      ++items;
    }
    return items;
  }

  test::ProgramRun dbusCall(const std::string& path, const std::string& method,
                            const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply",
                                     "--dest=org.freedesktop.secrets", path, method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProgram(argv);
  }

  test::TempFolder root_;
  test::EnvironmentScope environment_;
  std::unique_ptr<PrivateSessionBus> bus_;
  test::Probe probe_{root_.path() / "scratch"};
};

TEST_F(KeyringKeyTest, TheKeyIsKeptInTheKeyringAndOpensInANewProcess) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  EXPECT_EQ(sealed.bytes[1], '\x01');
  EXPECT_EQ(keysInKeyring(), 1);
  EXPECT_FALSE(fs::exists(keyFile()));

  auto resealed = probe_.protect("second save");
  ASSERT_TRUE(resealed.ok) << resealed.error;
  EXPECT_EQ(keysInKeyring(), 1) << "a second key was made";

  for (const auto& [blob, plain] : {std::pair{sealed.bytes, "state"},
                                    std::pair{resealed.bytes, "second save"}}) {
    auto opened = probe_.unprotect(blob);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.bytes, plain);
  }
}

TEST_F(KeyringKeyTest, AKeyringThatIsGoneIsUnavailableNotMissing) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;

  // A bus that answers but has no Secret Service (and cannot start one).
  const fs::path config = root_.path() / "bare-bus.conf";
  test::writeFile(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                  "Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type>"
                  "<listen>unix:tmpdir=/tmp</listen>"
                  "<auth>EXTERNAL</auth>"
                  "<policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                  "</policy></busconfig>\n");
  PrivateSessionBus bareBus({"--config-file=" + config.string()}, "", "");
  ASSERT_FALSE(bareBus.address().empty());

  const struct {
    const char* name;
    std::optional<std::string> address;
  } cases[] = {
      {"no session bus", std::nullopt},
      // What a client sees once the bus it was told about has ended.
      {"nothing at the bus address",
       "unix:path=" + (root_.path() / "ended-bus").string()},
      {"no Secret Service on the bus", bareBus.address()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = probe_.unprotect(sealed.bytes, {{"DBUS_SESSION_BUS_ADDRESS", c.address}});
    ASSERT_FALSE(opened.ok);
    EXPECT_EQ(opened.error.rfind(kUnavailable, 0), 0u) << opened.error;
    EXPECT_EQ(opened.error.back(), ')');
    EXPECT_FALSE(fs::exists(keyFile())) << "fell back to the key file";
  }
}

TEST_F(KeyringKeyTest, WithoutAKeyringSealingUsesTheKeyFile) {
  auto sealed = probe_.protect("state", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  ASSERT_TRUE(sealed.ok) << sealed.error;
  EXPECT_EQ(sealed.bytes[1], '\x02');
  EXPECT_TRUE(fs::exists(keyFile()));
  EXPECT_EQ(keysInKeyring(), 0);

  // With the keyring back, that blob still opens from the key file only...
  auto opened = probe_.unprotect(sealed.bytes);
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.bytes, "state");
  // ...and without the key file it is missing, not looked for in the keyring.
  fs::remove(keyFile());
  opened = probe_.unprotect(sealed.bytes);
  ASSERT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, "the key file " + keyFile().string() + " is missing");
  EXPECT_EQ(keysInKeyring(), 0);
}

TEST_F(KeyringKeyTest, ADeletedKeyIsMissingAndNotMadeAgain) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  auto cleared = test::runProgram(
      {"secret-tool", "clear", "application", "trackwell", "purpose", "state-key"});
  ASSERT_EQ(cleared.exitCode, 0) << cleared.errors;
  ASSERT_EQ(keysInKeyring(), 0);

  auto opened = probe_.unprotect(sealed.bytes);
  ASSERT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, kMissing);
  EXPECT_EQ(keysInKeyring(), 0);
  EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(KeyringKeyTest, TheStoreByteCannotBeSwitched) {
  // The same key in both stores: only the authenticated header can tell a
  // blob sealed for the key file from one sealed for the keyring.
  auto sealed = probe_.protect("state", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  ASSERT_TRUE(sealed.ok) << sealed.error;
  ASSERT_EQ(sealed.bytes[1], '\x02');
  const fs::path encoded = root_.path() / "key.base64";
  ASSERT_EQ(test::runProgram({"sh", "-c",
                              "base64 -w0 '" + keyFile().string() + "' > '" +
                                  encoded.string() + "'"})
                .exitCode,
            0);
  auto stored = test::runProgram(
      {"sh", "-c",
       "secret-tool store --label=copy xdg:schema org.trackwell.StateKey"
       " application trackwell purpose state-key < '" + encoded.string() + "'"});
  ASSERT_EQ(stored.exitCode, 0) << stored.errors;

  std::string switched = sealed.bytes;
  switched[1] = '\x01';
  auto opened = probe_.unprotect(switched);
  ASSERT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, "the data was protected for another user or is damaged");
  // Untouched, it still opens: the copy in the keyring is the right key.
  EXPECT_TRUE(probe_.unprotect(sealed.bytes).ok);
}

TEST_F(KeyringKeyTest, ALockedKeyringIsUnavailableAndStaysLocked) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  const std::string login = "/org/freedesktop/secrets/collection/login";
  auto locked = dbusCall("/org/freedesktop/secrets",
                         "org.freedesktop.Secret.Service.Lock",
                         {"array:objpath:" + login});
  ASSERT_EQ(locked.exitCode, 0) << locked.errors;

  auto opened = probe_.unprotect(sealed.bytes);
  ASSERT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, std::string(kUnavailable) + "it is locked)");
  EXPECT_FALSE(fs::exists(keyFile()));

  // A first save while the keyring is locked goes to the key file rather
  // than asking for the keyring password.
  auto resealed = probe_.protect("new state");
  ASSERT_TRUE(resealed.ok) << resealed.error;
  EXPECT_EQ(resealed.bytes[1], '\x02');

  auto stillLocked = dbusCall(login, "org.freedesktop.DBus.Properties.Get",
                              {"string:org.freedesktop.Secret.Collection",
                               "string:Locked"});
  ASSERT_EQ(stillLocked.exitCode, 0) << stillLocked.errors;
  EXPECT_NE(stillLocked.output.find("boolean true"), std::string::npos)
      << stillLocked.output;
}

}  // namespace
}  // namespace tw::platform
