#pragma once
// Downloads the executable a verified manifest names, proves it against the
// signed digest, keeps it beside the running program as the staged updater,
// starts that in finish-update mode and ends this process shortly after.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/result.h"
#include "host/update/hand_off.h"
#include "host/update/release_manifest.h"
#include "platform/https_transport.h"
#include "platform/platform.h"

namespace tw {

inline constexpr std::uint64_t kMaxUpdateBytes = 33'554'432;          // 32 MiB
inline constexpr std::uint64_t kUpdateReadLimitBytes = kMaxUpdateBytes + 1;  // so an oversized body shows
inline constexpr std::uint64_t kMinUpdateBytes = 50'000;
inline constexpr std::chrono::milliseconds kUpdateTimeLimit{12'000};  // the whole exchange, body included
inline constexpr std::chrono::milliseconds kUpdateExitDelay{350};
inline constexpr std::string_view kFinishUpdateArgument = "--finish-update";
inline constexpr std::string_view kDownloadingSuffix = ".downloading";

// Owner-only access. Unlike Windows, a program file here must carry the
// execute bit to be started at all.
inline constexpr unsigned kProgramFilePermissions = 0700;

// The program's part once the updater confirmed: given the running updater,
// it stops serving and stands by (stand_by.h).
using HandOver = std::function<void(std::shared_ptr<platform::StartedProgram> updater)>;

// On success the staged updater runs, has confirmed that its checks passed,
// and `handOver` is called 350 ms later from a background task (never when
// it is empty). Without the confirmation within `confirmLimit` nothing
// changes and the error says why.
Status downloadSignedUpdate(platform::HttpsTransport& client, const ReleaseManifest& manifest, HandOver handOver,
                            std::chrono::milliseconds confirmLimit = kHandOffConfirmLimit);

}  // namespace tw
