/*
 * Hands bytes to a child program through numbered files in a scratch folder and reads the answer
 * back from another file, with exit status 0 deciding whether that answer is read at all. The
 * environment can differ from call to call, while the folder and the counter are shared.
 */
#pragma once
// Runs protect_probe: one seal or open in a fresh process.

#include <string>

#include "platform_fixtures.h"

namespace tw::test {

struct ProbeResult {
  bool ok = false;
  std::string bytes;  // the output when ok
  std::string error;  // the error text otherwise
};

class Probe {
 public:
  explicit Probe(std::filesystem::path scratch) : scratch_(std::move(scratch)) {}

  ProbeResult protect(const std::string& plain,
                      const EnvironmentChanges& changes = {}) {
    return run("protect", plain, changes);
  }
  ProbeResult unprotect(const std::string& blob,
                        const EnvironmentChanges& changes = {}) {
    return run("unprotect", blob, changes);
  }

 private:
  ProbeResult run(const char* mode, const std::string& input,
                  const EnvironmentChanges& changes) {
    // The counter rises here and is reused for the output, so a first run pairs probe-in-1 with
    // probe-out-1.
    const auto in = scratch_ / ("probe-in-" + std::to_string(++runs_));
    const auto out = scratch_ / ("probe-out-" + std::to_string(runs_));
    writeFile(in, input);
    ProgramRun run =
        runProgram({PROTECT_PROBE, mode, in.string(), out.string()}, changes);
    ProbeResult result;
    result.ok = run.exitCode == 0;
    result.bytes = result.ok ? readFile(out) : std::string();
    result.error = run.errors;
    return result;
  }

  std::filesystem::path scratch_;
  int runs_ = 0;
};

}  // namespace tw::test
