// The DOS side of the bridge, played by a test against the real `braxmoor --bridge`: a running
// service, and a client that makes one request by the exchange's files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge_exchange.h"

namespace brax::test {

// Generous: only a stuck service or run takes this long.
constexpr double kBridgeTimeout = 60.0;

// `braxmoor --bridge DIRS...` started in `cwd` with the environment of RunBraxmoor and `env`;
// its standard output and standard error go to files. Killed when the object goes.
class BridgeServiceProcess {
 public:
  BridgeServiceProcess(const std::string& cwd, const std::vector<std::string>& dirs,
                       const std::map<std::string, std::string>& env);
  // Any program that starts the service (a shell script, say), with exactly `environment`; its
  // output files go to `output_dir`.
  BridgeServiceProcess(const std::string& cwd, const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, const std::string& output_dir);
  ~BridgeServiceProcess();
  BridgeServiceProcess(const BridgeServiceProcess&) = delete;
  BridgeServiceProcess& operator=(const BridgeServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Signals the service's process group: the service (or the script that started it), never a
  // run, which has a group of its own.
  void Signal(int signal) const;
  // Waits up to `seconds` for the service to end; false when it is still running.
  bool WaitForExit(double seconds, int* status);
  bool Running();
  std::string Out() const;  // its standard output so far
  std::string Err() const;  // its standard error so far

 private:
  void Start(const std::string& cwd, std::vector<std::string> argv,
             std::vector<std::string> environment);

  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// One request of the DOS side in an exchange directory.
class BridgeClient {
 public:
  BridgeClient(const std::string& exchange_dir, const std::string& id)
      : dir_(exchange_dir), id_(id) {}

  std::string Path(const char* extension) const;
  bool Exists(const char* extension) const;
  // Writes the request as .NEW, then renames it to .REQ.
  void Submit(const std::string& dos_dir, const std::string& tail) const;
  void SubmitBytes(const std::string& bytes) const;
  // Appends key codes to .KEY as the DOS side does.
  void AppendKeys(const std::vector<int>& keys) const;
  void Cancel() const;
  // Removes .STA and .SCR, as the DOS side does once it has shown the end.
  void Finish() const;

  std::optional<BridgeStatus> Status() const;
  std::optional<BridgeScreen> Screen() const;
  // Waits for a status in `state`; false on time-out or when another final state came.
  bool WaitForState(BridgeState state, BridgeStatus* status = nullptr,
                    double seconds = kBridgeTimeout) const;
  // Waits for state 3, 4 or 5.
  bool WaitForEnd(BridgeStatus* status, double seconds = kBridgeTimeout) const;
  // Waits for a frame whose key-wait count is above `waits`: the run then waits for a key.
  bool WaitForKeyWait(uint16_t waits, BridgeScreen* screen, double seconds = kBridgeTimeout) const;
  // Types `keys` one at a time, each once the run waits for it, then Esc at every further wait
  // (as a used-up key script gives) until the run ends; returns its final status.
  bool TypeUntilEnd(const std::vector<int>& keys, BridgeStatus* status) const;

 private:
  std::string dir_;
  std::string id_;
};

// Waits until `condition` holds, looking every 20 ms; false after `seconds`.
bool WaitUntil(const std::function<bool()>& condition, double seconds = kBridgeTimeout);

}  // namespace brax::test
