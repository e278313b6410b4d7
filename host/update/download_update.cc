#include "host/update/download_update.h"

#include <sodium.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "host/update/finish_update.h"
#include "host/update/hand_off.h"
#include "platform/platform.h"
#include "platform/update_files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Removes the temporary file on every way out; errors of the removal change
// nothing the caller could act on.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() { (void)platform::removeFile(path_); }

 private:
  fs::path path_;
};

// Status and declared length first; the file is created only once both
// passed, then every byte goes to the file and the digest in one pass.
class UpdateSink final : public platform::BodySink {
 public:
  explicit UpdateSink(fs::path temporary) : temporary_(std::move(temporary)) {
    crypto_hash_sha256_init(&digest_);
  }

  Status begin(int status, std::optional<std::uint64_t> declaredLength) override {
    if (status != 200) return Error("Download service returned " + std::to_string(status));
    if (declaredLength && *declaredLength > kMaxUpdateBytes) return Error("Update exceeds 32 MB");
    auto file = platform::createFileWithPermissions(temporary_, kProgramFilePermissions);
    if (!file) return Error::wrap("Cannot write app folder", file.error());
    file_ = std::move(*file);
    return {};
  }

  Status write(std::string_view bytes) override {
    TW_TRY(file_->write(bytes));
    crypto_hash_sha256_update(&digest_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    count_ += bytes.size();
    return {};
  }

  // The copy's error, then the flush's, then the close's.
  Status finish(const Status& copied) {
    if (!file_) return copied;
    Status flushed = file_->flush();
    Status closed = file_->close();
    file_.reset();
    if (!copied) return copied;
    if (!flushed) return flushed;
    return closed;
  }

  std::uint64_t count() const { return count_; }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
    crypto_hash_sha256_final(&digest_, out.data());
    return out;
  }

 private:
  fs::path temporary_;
  std::unique_ptr<platform::WritableFile> file_;
  crypto_hash_sha256_state digest_{};
  std::uint64_t count_ = 0;
};

std::string lowerHex(const std::array<unsigned char, crypto_hash_sha256_BYTES>& digest) {
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

}  // namespace

Status downloadSignedUpdate(platform::HttpsTransport& client, const ReleaseManifest& manifest, HandOver handOver,
                            std::chrono::milliseconds confirmLimit) {
  // The manifest is checked again here: nothing reaches the disk on the
  // strength of a check made by someone else.
  TW_TRY(verifyRelease(manifest));
  if (sodium_init() < 0) return Error("cannot start libsodium");
  TW_TRY_ASSIGN(const fs::path running, platform::executablePath());
  // The updater's own checks of where it is started, made before anything
  // is downloaded: handed off to an updater that then refuses, this program
  // would have ended for nothing.
  if (auto advice = updateLocationAdvice(running)) return Error(*advice);

  const fs::path target = running.parent_path() / platform::updateFileName();
  fs::path temporary = target;
  temporary += kDownloadingSuffix;
  RemoveOnExit cleanup(temporary);

  // No token and no headers of our own: the download host is not the service.
  platform::HttpsRequest request;
  request.method = "GET";
  request.url = manifest.url;
  request.timeLimit = kUpdateTimeLimit;
  request.byteLimit = kUpdateReadLimitBytes;

  UpdateSink sink(temporary);
  auto answer = client.stream(request, sink);
  TW_TRY(sink.finish(answer ? Status() : Status(answer.error())));

  if (sink.count() < kMinUpdateBytes || sink.count() > kMaxUpdateBytes) return Error("Unexpected update size");

  const auto expected = decodeDigest(manifest.sha256);
  const auto computed = sink.digest();
  // Every byte is compared, whatever the first difference.
  if (!expected || sodium_memcmp(expected->data(), computed.data(), computed.size()) != 0) {
    return Error("Downloaded file does not match signed release");
  }

  TW_TRY_ASSIGN(const std::string header, platform::readFirstBytes(temporary, 4));
  if (!platform::hasExecutableHeader(header)) {
    return Error("Download is not a " + std::string(platform::executableSystemName()) + " executable");
  }

  (void)platform::removeFile(target);
  TW_TRY(platform::renameReplacing(temporary, target));

  TW_TRY(offerHandOff(running));
  const std::vector<std::string> arguments = {std::string(kFinishUpdateArgument), utf8Text(running),
                                              lowerHex(computed)};
  // Watched, so that this program knows when the updater is gone.
  auto updater = platform::startWatched(target, arguments);
  if (!updater) {
    (void)platform::removeFile(fs::path(running).concat(std::string(kHandOffSuffix)));
    return Error::wrap("Could not launch verified updater", updater.error());
  }
  // This program ends only for an updater that confirmed its checks passed;
  // otherwise it keeps running and the caller says why.
  TW_TRY(awaitHandOff(running, confirmLimit));

  // The finish-update process waits for this one to give up the port; the
  // caller has until then to answer its request.
  if (handOver) {
    std::shared_ptr<platform::StartedProgram> watched = std::move(*updater);
    std::thread([over = std::move(handOver), watched] {
      std::this_thread::sleep_for(kUpdateExitDelay);
      over(watched);
    }).detach();
  }
  return {};
}

}  // namespace tw
