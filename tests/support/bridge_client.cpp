/*
 * Test helpers for the program's bridge mode. BridgeServiceProcess starts the binary in its own
 * process group and sends its output to files. BridgeClient exchanges files with the service in a
 * shared directory, each named by the client id and an extension. A request is written under a
 * temporary name and then renamed. Keys are appended to a key file, and the status and screen
 * files are read and parsed again on every poll. The waits poll every 20 ms until a condition
 * holds or a deadline passes, and any wait stops at the final states: ended, refused or cut off.
 */
#include "support/bridge_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/e2e.h"

namespace brax::test {

namespace fs = std::filesystem;

namespace {

// A missing file reads as empty text.
std::string ReadIfThere(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) ? ReadFileBytes(path) : std::string();
}

bool IsFinal(BridgeState state) {
  return state == BridgeState::kEnded || state == BridgeState::kRefused ||
         state == BridgeState::kCutOff;
}

}  // namespace

// The condition is checked at the start of each pass, so a true condition returns at once even
// with zero seconds; false comes only when a failed check is followed by the deadline having
// passed.
bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

BridgeServiceProcess::BridgeServiceProcess(const std::string& cwd,
                                           const std::vector<std::string>& dirs,
                                           const std::map<std::string, std::string>& env)
    : out_path_(cwd + "/service.out"), err_path_(cwd + "/service.err") {
  // Runs the binary with --bridge followed by the directories, in the environment that
  // BraxmoorEnvironment builds from `env`.
  std::vector<std::string> argv{BraxmoorBinary(), "--bridge"};
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  Start(cwd, argv, BraxmoorEnvironment(env));
}

BridgeServiceProcess::BridgeServiceProcess(const std::string& cwd,
                                           const std::vector<std::string>& argv,
                                           const std::vector<std::string>& environment,
                                           const std::string& output_dir)
    : out_path_(output_dir + "/service.out"), err_path_(output_dir + "/service.err") {
  // Output and error files go to `output_dir`, which can differ from the working directory.
  Start(cwd, argv, environment);
}

void BridgeServiceProcess::Start(const std::string& cwd, std::vector<std::string> argv,
                                 std::vector<std::string> environment) {
  // The pointers point into `argv` and `environment`, which are taken by value and live until
  // execve, so they stay valid in the child.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = fork();
  // In the child: open the output files and /dev/null and change to `cwd`, exiting with 126 if any
  // of that fails, or with 127 if execve returns.
  if (pid_ == 0) {
    int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null_fd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A process group of its own lets one kill reach the service and every process it starts.
    setpgid(0, 0);
    // An ignored SIGPIPE would stay ignored across execve, so the default handling is restored.
    signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent also sets the group, so a signal sent right after fork reaches the group whichever
  // process runs first.
  if (pid_ > 0) setpgid(pid_, pid_);
}

BridgeServiceProcess::~BridgeServiceProcess() {
  if (pid_ <= 0) return;
  // SIGCONT first wakes a stopped service so that it can act on SIGTERM; if it has not exited
  // within 15 seconds it is killed and reaped.
  Signal(SIGCONT);
  Signal(SIGTERM);
  int status;
  if (!WaitForExit(15, &status)) {
    Signal(SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

void BridgeServiceProcess::Signal(int signal) const {
  // A negative pid sends the signal to the whole process group.
  if (pid_ > 0) ::kill(-pid_, signal);
}

bool BridgeServiceProcess::WaitForExit(double seconds, int* status) {
  if (pid_ <= 0) return true;
  // Polls waitpid without blocking; once the child exits, the pid is cleared so that later calls
  // and the destructor do nothing.
  bool ended = WaitUntil([&] { return ::waitpid(pid_, status, WNOHANG) == pid_; }, seconds);
  if (ended) pid_ = -1;
  return ended;
}

bool BridgeServiceProcess::Running() {
  int status;
  // Reaps the child if it has ended, which also clears the pid.
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

std::string BridgeServiceProcess::Out() const { return ReadIfThere(out_path_); }
std::string BridgeServiceProcess::Err() const { return ReadIfThere(err_path_); }

std::string BridgeClient::Path(const char* extension) const {
  return dir_ + "/" + BridgeFileName(id_, extension);
}

bool BridgeClient::Exists(const char* extension) const {
  std::error_code ec;
  return fs::exists(Path(extension), ec);
}

void BridgeClient::Submit(const std::string& dos_dir, const std::string& tail) const {
  SubmitBytes(EncodeBridgeRequest(dos_dir, tail));
}

void BridgeClient::SubmitBytes(const std::string& bytes) const {
  // Writing under the in-progress name and then renaming makes the request appear all at once,
  // never partly written.
  WriteFileBytes(Path(kBridgeWriting), bytes);
  fs::rename(Path(kBridgeWriting), Path(kBridgeRequest));
}

void BridgeClient::AppendKeys(const std::vector<int>& keys) const {
  std::string bytes;
  for (int key : keys) {
    // Each key takes two bytes, low byte first.
    bytes.push_back(static_cast<char>(key & 0xFF));
    bytes.push_back(static_cast<char>((key >> 8) & 0xFF));
  }
  // Append mode keeps any keys the service has not yet taken; if the file cannot be opened, the
  // keys are dropped without notice.
  std::FILE* file = std::fopen(Path(kBridgeKeys).c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void BridgeClient::Cancel() const { WriteFileBytes(Path(kBridgeCancel), "x"); }

void BridgeClient::Finish() const {
  std::error_code ec;
  // Removes the status and screen files, ignoring errors such as their absence.
  fs::remove(Path(kBridgeStatus), ec);
  fs::remove(Path(kBridgeScreen), ec);
}

std::optional<BridgeStatus> BridgeClient::Status() const {
  BridgeStatus status;
  if (!ParseBridgeStatus(ReadIfThere(Path(kBridgeStatus)), &status)) return std::nullopt;
  return status;
}

std::optional<BridgeScreen> BridgeClient::Screen() const {
  BridgeScreen screen;
  if (!ParseBridgeScreen(ReadIfThere(Path(kBridgeScreen)), &screen)) return std::nullopt;
  return screen;
}

bool BridgeClient::WaitForState(BridgeState state, BridgeStatus* out, double seconds) const {
  std::optional<BridgeStatus> status;
  bool came = WaitUntil(
      [&] {
        status = Status();
        return status && (status->state == state || IsFinal(status->state));
      },
      seconds);
  if (out != nullptr && status) *out = *status;
  // The wait stops early at any final state, but the result is true only if the awaited state
  // itself came; `out` gets the last status read, even on failure.
  return came && status->state == state;
}

bool BridgeClient::WaitForEnd(BridgeStatus* out, double seconds) const {
  std::optional<BridgeStatus> status;
  bool came = WaitUntil(
      [&] {
        status = Status();
        return status && IsFinal(status->state);
      },
      seconds);
  if (out != nullptr && status) *out = *status;
  return came;
}

bool BridgeClient::WaitForKeyWait(uint16_t waits, BridgeScreen* out, double seconds) const {
  std::optional<BridgeScreen> screen;
  bool came = WaitUntil(
      [&] {
        screen = Screen();
        // The screen file counts how often the service has waited for a key. This waits until that
        // count passes `waits`, the count the caller saw last.
        return screen && screen->key_waits > waits;
      },
      seconds);
  if (out != nullptr && screen) *out = *screen;
  return came;
}

bool BridgeClient::TypeUntilEnd(const std::vector<int>& keys, BridgeStatus* status) const {
  uint16_t waits = 0;
  size_t next = 0;
  // Each time the service starts a new wait for a key, one key is typed: the next of `keys`, or
  // Escape once they run out. Typing continues until a final state is reached; false means nothing
  // changed within WaitUntil's default time.
  for (;;) {
    std::optional<BridgeScreen> screen;
    std::optional<BridgeStatus> now;
    bool moved = WaitUntil([&] {
      // Status is read before the screen, so an ended service stops the loop even if its screen
      // shows a new key wait.
      now = Status();
      if (now && IsFinal(now->state)) return true;
      screen = Screen();
      return screen && screen->key_waits > waits;
    });
    if (!moved) return false;
    if (now && IsFinal(now->state)) {
      *status = *now;
      return true;
    }
    // Remembering the count already seen means each wait gets exactly one key.
    waits = screen->key_waits;
    AppendKeys({next < keys.size() ? keys[next++] : kKeyEsc});
  }
}

}  // namespace brax::test
