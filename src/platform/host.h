// The rest of the host: environment, clock, timer ticks, command interpreter, resident link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Runs TEXT through $COMSPEC (default /bin/sh) as `COMSPEC -c TEXT` and waits for it. A trailing
// ">NUL" becomes ">/dev/null". Returns the exit status, or -1 when nothing could be started.
int RunCommandInterpreter(std::string_view text);
// Quotes a host path for the shell so it stays one word and runs nothing.
std::string ShellQuote(std::string_view text);

// Sends one datagram to $BRAXMOOR_RESIDENT: AX and CX as 16-bit little-endian words, the text,
// a NUL. Does nothing when the variable is unset or the socket cannot be reached.
void SendResidentDatagram(uint16_t ax, uint16_t cx, std::string_view text);

// The VGA display test for bulletin pictures: true only when $BRAXMOOR_VGA is "1".
bool IsVgaDisplay();

}  // namespace brax
