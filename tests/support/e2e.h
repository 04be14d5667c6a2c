// Helpers for tests that run the real binary in a temporary directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brax::test {

// A temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of `relative` inside; directories are created as needed by Write and MakeDir.
  std::string At(const std::string& relative) const;
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string MakeDir(const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Every file below the directory, relative names, sorted.
  std::vector<std::string> ListFiles() const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Paths of the built program, tools and data.
std::string BraxmoorBinary();
std::string BraxstateBinary();
std::string BuiltBraxtxt();   // the BRAXTXT built from data/messages.txt
std::string BuiltHelpFile();  // BRAXMOOR.HLP
// Message n of the built BRAXTXT with its trailing blanks removed (placeholders not expanded).
std::string BuiltMessage(int n);

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together, as they came
  std::string out;     // standard output alone
  std::string err;     // standard error alone
};

// The environment of a run of braxmoor: PATH, HOME, TERM and the sanitizer options of the
// suite, no other BRAXMOOR_* variable, and `env`.
std::vector<std::string> BraxmoorEnvironment(const std::map<std::string, std::string>& env);

// Runs braxmoor in `cwd` with the given argument words and extra environment. The environment
// starts clean of BRAXMOOR_* variables; BRAXMOOR_KEYS defaults to "" (headless) unless given.
RunResult RunBraxmoor(const std::string& cwd, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});

// Runs any command line through /bin/sh in `cwd`.
RunResult RunShell(const std::string& cwd, const std::string& command);
// True when strace can trace a program here (a container may forbid it).
bool HaveStrace();

// Writes `cwd`/API.$$$ from a braxstate description ("string 14 = /x/", "integer 98 = 0",
// "long 3 = 5", "switch 4 = -1", "version = 200"; one slot a line). A version below 200 is
// written as given, for tests of the program's refusal.
void WriteSharedState(const std::string& cwd, const std::string& description);

// One frame of the screen log.
struct ScreenFrame {
  std::string reason;
  std::vector<std::u32string> rows;  // 25 rows of 80 code points
  std::vector<std::vector<uint8_t>> attrs;  // 25 x 80
  // The text at 1-based row and column as UTF-8.
  std::string Text(int row, int column, int length) const;
  std::string Row(int row) const { return Text(row, 1, 80); }
  uint8_t Attr(int row, int column) const { return attrs[row - 1][column - 1]; }
};
struct ScreenLog {
  std::vector<ScreenFrame> frames;
  std::vector<std::pair<int, int>> tones;  // hz, ticks in order
  int bells = 0;                            // "bell" lines
};
ScreenLog ReadScreenLog(const std::string& path);

}  // namespace brax::test
