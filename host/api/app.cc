#include "host/api/app.h"

#include "common/path_text.h"
#include "host/api/backup_api.h"
#include "host/backup/backup_keeper.h"

#include <sodium.h>

#include <boost/asio/thread_pool.hpp>

#include <cstdlib>
#include <vector>

namespace tw {

App::App()
    : backups(makeBackupKeeper(*this)),
      helper(std::make_unique<boost::asio::thread_pool>(1)),
      arrivingSaves(std::make_unique<boost::asio::thread_pool>(1)) {}
App::~App() = default;

std::string secureRandom(std::size_t n) {
  // libsodium aborts the process itself when the system source fails.
  if (sodium_init() < 0) std::abort();
  std::vector<unsigned char> bytes(n);
  randombytes_buf(bytes.data(), bytes.size());
  // sodium_bin2hex also writes a closing NUL: 32 bytes need 65 characters, and pop_back leaves 64.
  std::string hex(2 * n + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

Status saveChange(App& app, RecordChange change) {
  return commitChange(app.data, std::move(change), app.path, *app.files);
}

Result<std::unique_ptr<App>> newApp() {
  TW_TRY_ASSIGN(auto path, userFile());

  auto app = std::make_unique<App>();
  app->path = path;
  app->csrf = secureRandom(32);
  app->client = platform::newHttpsTransport();

  auto record = loadStateFile(app->path, *app->files);
  if (!record) {
    // A file that is there but cannot be opened (damaged, cut short, its
    // key gone with a reinstalled system) is moved aside untouched, and the
    // page offers a backup or a fresh start. Any other failure, or one to
    // move it, stops the start as before, with nothing changed.
    if (record.error().code() != ErrorCode::unreadableSavedData) return record.error();
    auto moved = moveUnreadableStateAside(*app->files, app->path);
    if (!moved) return record.error();
    app->recovery = RecoveryStart{record.error().message(), utf8Text(*moved)};
    return app;
  }
  app->data = std::move(*record);
  return app;
}

}  // namespace tw
