#include "platform/host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace brax {

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string CurrentDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  std::string path(buffer);
  if (path.back() != '/') path += '/';
  return path;
}

namespace {

bool ParseClock(const std::string& text, DateTime* out) {
  DateTime t;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second) != 6) {
    return false;
  }
  *out = t;
  return true;
}

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

}  // namespace

DateTime Now() {
  DateTime t;
  if (auto fixed = GetEnvironment("BRAXMOOR_CLOCK"); fixed && ParseClock(*fixed, &t)) return t;
  time_t now = time(nullptr);
  struct tm tm_local;
  localtime_r(&now, &tm_local);
  t.year = tm_local.tm_year + 1900;
  t.month = tm_local.tm_mon + 1;
  t.day = tm_local.tm_mday;
  t.hour = tm_local.tm_hour;
  t.minute = tm_local.tm_min;
  t.second = tm_local.tm_sec;
  return t;
}

std::string FormatDate(const DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s-%s-%04d", TwoDigits(t.month).c_str(), TwoDigits(t.day).c_str(),
                t.year % 10000);
  return buf;
}

std::string FormatTime(const DateTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

uint32_t TimerTicks() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) * 182 / 10000);
}

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  // A relative name that begins with '-' would read as an option of the program it is given to.
  if (!text.empty() && text[0] == '-') out += "./";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

namespace {

constexpr char kDefaultInterpreter[] = "/bin/sh";

// COMSPEC, or the default shell when it is unset or empty.
std::string CommandInterpreterPath() {
  std::string shell = GetEnvironment("COMSPEC").value_or("");
  return shell.empty() ? kDefaultInterpreter : shell;
}

// Reads a command's characters as the shell reads its quotes and backslashes. Quote marks and
// an escaping backslash are passed over; the character a backslash escapes counts as quoted.
class ShellReader {
 public:
  explicit ShellReader(std::string_view text) : text_(text) {}

  // Steps to the next character the shell sees; false at the end of the text.
  bool Next();
  // Where the character's text begins (at its escaping backslash) and where it ends.
  size_t start() const { return start_; }
  size_t end() const { return at_; }
  char value() const { return value_; }
  // Inside quotes or escaped: never a word break or a redirection.
  bool quoted() const { return quoted_; }
  // Goes on at `at`, which must lie outside quotes as the current character does.
  void SkipTo(size_t at) { at_ = at; }

 private:
  std::string_view text_;
  size_t at_ = 0;
  size_t start_ = 0;
  char quote_ = 0;
  char value_ = 0;
  bool quoted_ = false;
};

bool ShellReader::Next() {
  while (at_ < text_.size()) {
    start_ = at_;
    const char c = text_[at_++];
    if (quote_ != 0) {
      if (c == quote_) {
        quote_ = 0;
        continue;
      }
      // Within double quotes a backslash escapes only " \ $ and `; elsewhere it is itself.
      value_ = c;
      if (c == '\\' && quote_ == '"' && at_ < text_.size() &&
          std::string_view("\"\\$`").find(text_[at_]) != std::string_view::npos) {
        value_ = text_[at_++];
      }
      quoted_ = true;
      return true;
    }
    if (c == '\'' || c == '"') {
      quote_ = c;
      continue;
    }
    if (c == '\\') {
      // A backslash at the very end escapes nothing and is dropped.
      if (at_ == text_.size()) return false;
      value_ = text_[at_++];
      quoted_ = true;
      return true;
    }
    value_ = c;
    quoted_ = false;
    return true;
  }
  return false;
}

}  // namespace

std::string NullDeviceRedirects(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (ShellReader reader(text); reader.Next();) {
    if (reader.quoted() || reader.value() != '>') continue;
    // ">NUL", ">>NUL", "> NUL": the DOS null device, wherever it stands.
    size_t j = reader.end();
    if (j < text.size() && text[j] == '>') ++j;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    const size_t end = j + 3;
    if (end <= text.size() && std::toupper(static_cast<unsigned char>(text[j])) == 'N' &&
        std::toupper(static_cast<unsigned char>(text[j + 1])) == 'U' &&
        std::toupper(static_cast<unsigned char>(text[j + 2])) == 'L' &&
        (end == text.size() ||
         std::string_view(" \t;&|)<>").find(text[end]) != std::string_view::npos)) {
      out.append(text.substr(copied, j - copied));
      out += "/dev/null";
      copied = end;
      reader.SkipTo(end);
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string_view FirstCommandWord(std::string_view command) {
  const size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = command.substr(start);
  for (ShellReader reader(rest); reader.Next();) {
    if (!reader.quoted() && (reader.value() == ' ' || reader.value() == '\t')) {
      return rest.substr(0, reader.start());
    }
  }
  return rest;
}

CommandStatus RunCommandInterpreter(std::string_view text) {
  const std::string command = NullDeviceRedirects(text);
  const std::string shell = CommandInterpreterPath();
  CommandStatus result;
  // The child writes to this pipe only when the interpreter cannot be executed.
  int exec_failed[2];
  if (pipe2(exec_failed, O_CLOEXEC) != 0) return result;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    execl(shell.c_str(), shell.c_str(), "-c", command.c_str(), static_cast<char*>(nullptr));
    const char failed = 1;
    [[maybe_unused]] const ssize_t told = write(exec_failed[1], &failed, 1);
    _exit(127);
  }
  close(exec_failed[1]);
  char byte = 0;
  ssize_t got = 0;
  if (pid > 0) {
    while ((got = read(exec_failed[0], &byte, 1)) < 0 && errno == EINTR) {
    }
  }
  close(exec_failed[0]);
  if (pid < 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (got > 0) return result;
  result.started = true;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

bool UsesDefaultCommandInterpreter() { return CommandInterpreterPath() == kDefaultInterpreter; }

namespace {

// Builtins and reserved words of the POSIX shell (dash's set): always runnable.
constexpr std::string_view kShellWords[] = {
    ".",      ":",       "[",        "alias",    "bg",     "break",  "case",  "cd",
    "chdir",  "command", "continue", "do",       "done",   "echo",   "elif",  "else",
    "esac",   "eval",    "exec",     "exit",     "export", "false",  "fc",    "fg",
    "fi",     "for",     "getopts",  "hash",     "if",     "jobs",   "kill",  "local",
    "printf", "pwd",     "read",     "readonly", "return", "set",    "shift", "test",
    "then",   "times",   "trap",     "true",     "type",   "ulimit", "umask", "unalias",
    "unset",  "until",   "wait",     "while",    "!",      "{",      "}"};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgramOnPath(std::string_view name) {
  if (name.empty()) return "";
  std::string path = GetEnvironment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    // A relative entry counts from the current directory, as the shell has it; the program may
    // be started from another one.
    if (dir[0] != '/') dir = CurrentDirectory() + dir;
    std::string candidate = dir + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

bool CanRunCommandWord(std::string_view word) {
  // What the shell would expand or take as syntax is not judged here.
  if (word.find_first_of("$`=(){}*?[~<>|;&") != std::string_view::npos) return true;
  // Quotes are removed as the shell removes them; an unquoted backslash only escapes the next
  // character (C:\DOS\X.EXE reaches the shell as C:DOSX.EXE, my\ tools/unz as "my tools/unz").
  std::string plain;
  for (ShellReader reader(word); reader.Next();) plain += reader.value();
  for (std::string_view builtin : kShellWords) {
    if (plain == builtin) return true;
  }
  if (plain.find('/') != std::string::npos) return IsExecutableFile(plain);
  return !FindProgramOnPath(plain).empty();
}

int RunProgram(const std::vector<std::string>& argv, const std::string& working_dir,
               int64_t file_size_limit) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || chdir(working_dir.c_str()) != 0) _exit(127);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(file_size_limit < 0 ? 0 : file_size_limit);
    setrlimit(RLIMIT_FSIZE, &limit);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  return -1;
}

void SendResidentDatagram(uint16_t ax, uint16_t cx, std::string_view text) {
  auto path = GetEnvironment("BRAXMOOR_RESIDENT");
  if (!path || path->empty()) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path->size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path->c_str(), path->size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  std::string packet;
  packet += static_cast<char>(ax & 0xFF);
  packet += static_cast<char>(ax >> 8);
  packet += static_cast<char>(cx & 0xFF);
  packet += static_cast<char>(cx >> 8);
  packet += text;
  packet += '\0';
  sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
         sizeof addr);
  close(fd);
}

bool IsVgaDisplay() { return GetEnvironment("BRAXMOOR_VGA").value_or("") == "1"; }

}  // namespace brax
