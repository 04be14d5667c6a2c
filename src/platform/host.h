// The rest of the host: environment, clock, timer ticks, command interpreter, resident link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brax {

// The only reader of the process environment in the program.
std::optional<std::string> GetEnvironment(const char* name);

struct DateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The current directory of the process, ending in "/" ("" when it cannot be had).
std::string CurrentDirectory();

// Local date and time: the system clock, or $BRAXMOOR_CLOCK ("YYYY-MM-DD HH:MM:SS") when set.
DateTime Now();
// "MM-DD-YYYY" and "HH:MM:SS" of a date and time.
std::string FormatDate(const DateTime& t);
std::string FormatTime(const DateTime& t);

// Timer ticks (18.2 a second) of the steady clock since an arbitrary start.
uint32_t TimerTicks();

// How a command run through the interpreter ended.
struct CommandStatus {
  bool started = false;  // false when the interpreter could not be started
  int exit_status = -1;  // 0-255 when it exited, -1 otherwise
  int signal = 0;        // the signal that ended it, 0 when it exited
};

// Runs TEXT through $COMSPEC (default /bin/sh) as `COMSPEC -c TEXT` and waits for it. A trailing
// ">NUL" becomes ">/dev/null" (NullDeviceRedirects).
CommandStatus RunCommandInterpreter(std::string_view text);
// Every redirection to NUL outside quotes (">NUL", ">>NUL", "2> NUL"), wherever it stands in the
// command, made one to /dev/null.
std::string NullDeviceRedirects(std::string_view text);
// The word the shell would start: the command's first word, up to a blank that is neither
// quoted nor escaped (`my\ tools/unz -o`, `"my tools/unz" -o`), quotes and backslashes kept.
std::string_view FirstCommandWord(std::string_view command);
// Quotes a host path for the shell so it stays one word and runs nothing.
std::string ShellQuote(std::string_view text);
// True when $COMSPEC is unset, empty or /bin/sh: commands go to the system's own shell.
bool UsesDefaultCommandInterpreter();
// True when the default shell could start the first word of a command: a builtin or keyword,
// an executable file named with a '/', or a program on $PATH, once its quotes and backslashes are
// taken as the shell takes them. A word holding expansions or an assignment is left to the shell
// and counts as runnable.
bool CanRunCommandWord(std::string_view word);
// The host path of an executable `name` on $PATH, absolute also for a relative entry; empty when
// there is none.
std::string FindProgramOnPath(std::string_view name);
// Runs `argv` (argv[0] a host path) without a shell, in the host directory `working_dir`, with
// input and output on the null device and every file it writes held to `file_size_limit` bytes.
// Returns the exit status, or -1 when it could not start or ended on a signal.
int RunProgram(const std::vector<std::string>& argv, const std::string& working_dir,
               int64_t file_size_limit);

// Sends one datagram to $BRAXMOOR_RESIDENT: AX and CX as 16-bit little-endian words, the text,
// a NUL. Does nothing when the variable is unset or the socket cannot be reached.
void SendResidentDatagram(uint16_t ax, uint16_t cx, std::string_view text);

// The VGA display test for bulletin pictures: true only when $BRAXMOOR_VGA is "1".
bool IsVgaDisplay();

}  // namespace brax
