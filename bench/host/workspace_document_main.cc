// Writes the largest workspace of ordinary use to standard output, so the
// benchmarks written in JavaScript save the very bytes the C++ ones do.
//
//   workspace_document > largest.json

#include <cstdio>

#include "bench/host/workspace_document.h"

int main() {
  const std::string document = tw::bench::largestWorkspaceDocument();
  return std::fwrite(document.data(), 1, document.size(), stdout) == document.size() ? 0 : 1;
}
