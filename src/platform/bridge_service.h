// `braxmoor --bridge DIR...`: the Linux side of BRAXMOOR.EXE. Waits for requests in each
// exchange directory and runs them one at a time, each in a child process of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brax {

// One request as the child runs it: the child is already in the host directory of the DOS
// directory the request came from.
struct BridgeRun {
  std::string exchange_dir;  // host path of the exchange directory
  std::string id;            // six hex digits
  std::string tail;          // the DOS command tail
};

// Runs a request in the child and returns the program's exit code.
using BridgeRunner = std::function<int(const BridgeRun&)>;

// The service until SIGTERM or SIGINT: 0 then; 1 (with the reason on standard error) when it
// cannot start.
int RunBridgeService(const std::vector<std::string>& exchange_dirs, const BridgeRunner& runner);

}  // namespace brax
