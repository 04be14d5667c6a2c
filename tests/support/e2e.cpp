/*
 * Runs the built program and shell commands as child processes for end-to-end tests, and gives
 * tests scratch directories and parsed screen logs. RunProcess is the one place that forks:
 * RunBraxmoor, RunShell and WriteSharedState each build an argument list and an environment and
 * pass through it, getting back the exit code and the captured streams. TempDir owns one directory
 * under /tmp and builds all its paths through At, so Write, MakeDir, Read and Exists take names
 * relative to it. ReadScreenLog turns the program's text log into frames of 25 by 80 code points
 * with attributes, plus the tones and bells between them.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brax::test {

namespace fs = std::filesystem;

namespace {

// A run that takes longer than this is stuck (waiting for a key that never comes, say).
constexpr int kRunTimeoutMs = 60000;

// Runs `argv` in `cwd` with exactly `env`, feeding `input` to standard input.
RunResult RunProcess(const std::string& cwd, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env, const std::string& input = {}) {
  RunResult result;
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2];
  // Every pipe end is close-on-exec, so the child keeps only the three descriptors dup2 puts at 0,
  // 1 and 2, since dup2 clears the flag on the copy. Each failure closes the pipes made so far and
  // returns the default result, whose exit code is -1.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    return result;
  }
  // The pointers borrow from `argv` and `env`, which outlive the exec; execve takes non-const
  // pointers, hence the casts.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A group of its own lets a time-out kill every process the command started, not just the
    // first.
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);  // the parent ignores it; the child must not inherit that
    // Exit codes 126 and 127 mark a failed chdir and a failed exec; the test sees them as ordinary
    // exit codes.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent closes its copies of the child's ends at once; otherwise the read ends would never
  // reach end of file when the child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(in_pipe[1]);
    return result;
  }
  // Input is small (a description, a few lines): write it all, then close.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(in_pipe[1]);

  // One deadline covers the whole run, so each poll waits only for what is left of it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  bool timed_out = false;
  char buffer[65536];
  pollfd pfds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* streams[2] = {&result.out, &result.err};
  // The loop ends when both pipes have reached end of file, or at the deadline; a finished stream
  // is dropped by setting its fd to -1, which poll ignores.
  while (pfds[0].fd >= 0 || pfds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    int ready = poll(pfds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that returned 0 loops back to the deadline check, which then ends the run.
    if (ready <= 0) continue;
    // When both streams are ready in one round, standard output is read first, so `output` keeps
    // their true order only to the size of one read.
    for (int i = 0; i < 2; ++i) {
      if (pfds[i].fd < 0 || pfds[i].revents == 0) continue;
      ssize_t n = read(pfds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error closes that stream for good.
      if (n <= 0) {
        close(pfds[i].fd);
        pfds[i].fd = -1;
        continue;
      }
      result.output.append(buffer, static_cast<size_t>(n));
      streams[i]->append(buffer, static_cast<size_t>(n));
    }
  }
  for (const pollfd& pfd : pfds) {
    if (pfd.fd >= 0) close(pfd.fd);
  }
  // The group kill reaches any children of the command; the second kill covers a child that has
  // not yet made its own group.
  if (timed_out) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  int status = 0;
  // Reaping happens even after a time-out, so no zombie is left; waitpid is retried when a signal
  // interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    result.exit_code = -1;
    result.output += "\n[killed after time-out]\n";
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9)
    // gives 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

// Copies the test process's whole environment, for commands that should see what the suite sees.
std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Encodes one code point as one to four UTF-8 bytes: U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 =
// 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte alone sets how many continuation bytes follow, and their top bits are not
    // checked; a sequence cut off by the end of the string keeps only the bits read so far. For
    // example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) {
      c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    out += c;
  }
  return out;
}

// Any character that is not a hex digit counts as 0, so a malformed attribute pair never stops the
// read.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = "/tmp/braxtest.XXXXXX";
  // mkdtemp rewrites the X's in place; on failure the test is marked failed and path_ keeps the
  // unexpanded pattern.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable first, so read-only test files do not stop the removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Errors are collected in `ec`, never thrown, so removal in a destructor cannot throw.
  fs::remove_all(path_, ec);
}

std::string TempDir::At(const std::string& relative) const {
  // An empty name gives the directory itself.
  if (relative.empty()) return path_;
  return path_ + "/" + relative;
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::string full = At(relative);
  std::error_code ec;
  // Parent directories are made first and their errors ignored; a failed write is then reported by
  // WriteFileBytes.
  fs::create_directories(fs::path(full).parent_path(), ec);
  WriteFileBytes(full, bytes);
  return full;
}

std::string TempDir::MakeDir(const std::string& relative) const {
  std::string full = At(relative);
  std::error_code ec;
  fs::create_directories(full, ec);
  return full;
}

std::string TempDir::Read(const std::string& relative) const { return ReadFileBytes(At(relative)); }

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(At(relative), ec);
}

std::vector<std::string> TempDir::ListFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Only non-directories are listed, as paths relative to the root; sorting makes the result
    // independent of directory order.
    if (!it->is_directory(ec)) files.push_back(fs::relative(it->path(), path_, ec).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Reported as a test failure, not thrown, so the test goes on.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string BraxmoorBinary() { return BRAX_BINARY; }
std::string BraxstateBinary() { return std::string(BRAX_BUILD_DIR) + "/braxstate"; }
std::string BuiltBraxtxt() { return std::string(BRAX_BUILD_DIR) + "/BRAXTXT"; }
std::string BuiltHelpFile() { return std::string(BRAX_BUILD_DIR) + "/BRAXMOOR.HLP"; }

std::vector<std::string> BraxmoorEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> environment;
  // The sanitizer options too, so a sanitized program under test reports as the suite does.
  for (const char* name :
       {"PATH", "HOME", "TERM", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // Each listed variable is copied from the suite's environment only when it is set and not
    // named in `env`, so a value given in `env` always wins.
    const char* value = std::getenv(name);
    if (value != nullptr && env.find(name) == env.end()) {
      environment.push_back(std::string(name) + "=" + value);
    }
  }
  // The map iterates in name order, so the caller's variables follow the copied ones sorted by
  // name.
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  return environment;
}

RunResult RunBraxmoor(const std::string& cwd, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  std::vector<std::string> environment = BraxmoorEnvironment(env);
  if (env.find("BRAXMOOR_KEYS") == env.end()) environment.push_back("BRAXMOOR_KEYS=");
  std::vector<std::string> argv{BraxmoorBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(cwd, argv, environment);
}

std::string BuiltMessage(int n) {
  std::string image = ReadFileBytes(BuiltBraxtxt());
  // Messages are 80-byte records whose text is read from the third byte for 78 bytes: message 3
  // starts at 2 * 80 + 2 = 162. A number below 1 or past the end of the file gives "", and
  // trailing NULs are trimmed along with blanks.
  size_t offset = static_cast<size_t>(n - 1) * 80 + 2;
  if (n < 1 || offset >= image.size()) return "";
  std::string text = image.substr(offset, 78);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

RunResult RunShell(const std::string& cwd, const std::string& command) {
  return RunProcess(cwd, {"/bin/sh", "-c", command}, InheritedEnvironment());
}

// The exit code of tracing `true` decides; a missing strace also gives a non-zero code through the
// shell.
bool HaveStrace() { return RunShell("/", "strace -o /dev/null true").exit_code == 0; }

void WriteSharedState(const std::string& cwd, const std::string& description) {
  // The description goes to braxstate on standard input, named by "-".
  RunResult r =
      RunProcess(cwd, {BraxstateBinary(), "write", "--any-version", "-", cwd + "/API.$$$"},
                 InheritedEnvironment(), description);
  if (r.exit_code != 0) {
    ADD_FAILURE() << "braxstate write failed (" << r.exit_code << "): " << r.output;
  }
}

std::string ScreenFrame::Text(int row, int column, int length) const {
  std::string out;
  if (row < 1 || row > static_cast<int>(rows.size())) return out;
  const std::u32string& line = rows[row - 1];
  // Columns run from `column` while they stay between 1 and the row's length, stopping at the
  // first one out of range: Text(1, 79, 5) gives columns 79 and 80, and a starting column of 0
  // gives nothing.
  for (int c = column; c < column + length && c >= 1 && c <= static_cast<int>(line.size()); ++c) {
    AppendUtf8(out, line[c - 1]);
  }
  return out;
}

ScreenLog ReadScreenLog(const std::string& path) {
  ScreenLog log;
  std::istringstream in(ReadFileBytes(path));
  std::string line;
  while (std::getline(in, line)) {
    // Tone and bell lines may appear anywhere and are collected in order; any other line outside a
    // frame is skipped.
    if (line.rfind("tone ", 0) == 0) {
      int hz = 0;
      int ticks = 0;
      std::istringstream words(line.substr(5));
      words >> hz >> ticks;
      log.tones.emplace_back(hz, ticks);
      continue;
    }
    if (line == "bell") {
      ++log.bells;
      continue;
    }
    if (line.rfind("--- frame ", 0) != 0) continue;
    ScreenFrame frame;
    // "--- frame N REASON": the reason is everything after the number.
    std::string rest = line.substr(10);
    size_t blank = rest.find(' ');
    frame.reason = blank == std::string::npos ? "" : rest.substr(blank + 1);
    // A frame's rows are the next 25 lines, each padded or cut to 80 code points; a log that ends
    // early leaves the remaining rows blank.
    for (int r = 0; r < 25 && std::getline(in, line); ++r) {
      std::u32string row = DecodeUtf8(line);
      row.resize(80, U' ');
      frame.rows.push_back(row);
    }
    // The line after the rows is consumed whether or not it is the attribute marker.
    if (std::getline(in, line) && line == "--- attributes") {
      for (int r = 0; r < 25 && std::getline(in, line); ++r) {
        std::vector<uint8_t> attrs(80, 0x07);
        // Each attribute is two hex characters, so column c reads characters 2c and 2c+1; a short
        // line leaves the remaining columns at 0x07.
        for (int c = 0; c < 80 && 2 * c + 1 < static_cast<int>(line.size()); ++c) {
          attrs[c] = static_cast<uint8_t>(HexDigit(line[2 * c]) * 16 + HexDigit(line[2 * c + 1]));
        }
        frame.attrs.push_back(attrs);
      }
    }
    while (frame.rows.size() < 25) frame.rows.push_back(std::u32string(80, U' '));
    while (frame.attrs.size() < 25) frame.attrs.push_back(std::vector<uint8_t>(80, 0x07));
    log.frames.push_back(std::move(frame));
  }
  return log;
}

}  // namespace brax::test
