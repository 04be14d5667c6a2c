// The text screen and keyboard of the program on a Linux host.
//
// The program draws into a TextBuffer (80x25 cells, code page 437 characters and PC attributes);
// a Console shows it through ncursesw, or, headless, only logs it. Keys arrive as the program's
// key codes: the character code, or minus the PC scan code of an extended key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brax {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

// Cursor shape as start and end scan lines; start > end (or hidden) means not shown.
struct CursorState {
  int row = 1;  // 1-based
  int column = 1;
  int start_line = 6;
  int end_line = 7;
  bool visible = false;
};

struct TextBuffer {
  Cell cells[kScreenRows][kScreenColumns];
  CursorState cursor;
  Cell& at(int row, int column) { return cells[row - 1][column - 1]; }  // 1-based
  const Cell& at(int row, int column) const { return cells[row - 1][column - 1]; }
};

// Key codes of the keys the program knows by name.
enum KeyCode : int {
  kKeyNone = 0,
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeySpace = 32,
  kKeyShiftTab = -15,
  kKeyAltZ = -44,
  kKeyAltC = -46,
  kKeyF1 = -59,
  kKeyF10 = -68,
  kKeyHome = -71,
  kKeyUp = -72,
  kKeyPgUp = -73,
  kKeyLeft = -75,
  kKeyRight = -77,
  kKeyEnd = -79,
  kKeyDown = -80,
  kKeyPgDn = -81,
  kKeyIns = -82,
  kKeyDel = -83,
  kKeyCtrlPgDn = -118,
  kKeyCtrlPgUp = -132,
};

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // The buffer the program draws into; it lives as long as the console.
  TextBuffer& screen() { return screen_; }

  // Tells the console that the buffer changed. The terminal (opened on the first call) is
  // brought up to date at most about 30 times a second.
  virtual void Changed() = 0;

  // Empties the keyboard buffer, then waits for a key.
  virtual int WaitKey() = 0;
  // Empties the keyboard buffer, then waits for a key or `ticks` timer ticks; 0 on time-out.
  virtual int WaitKeyFor(uint32_t ticks) = 0;
  // Looks for a key without waiting: 0 when none.
  virtual int PollKey() = 0;

  // A tone on the speaker (the terminal bell once per alert; logged in the screen log).
  virtual void Tone(int hz, int ticks) = 0;
  virtual void Bell() = 0;

  // Hands the terminal to an external program and takes it back afterwards.
  virtual void SuspendForCommand() = 0;
  virtual void ResumeAfterCommand() = 0;

  // Ends the run: logs the last frame, restores the terminal and prints the last screen once.
  virtual void Close() = 0;

  // When the screen was shown on a terminal smaller than 80x25: the fewest rows and columns it
  // had; zero otherwise.
  virtual TerminalSize SmallestTerminal() const { return {}; }

 protected:
  TextBuffer screen_;
};

// The console the environment asks for: headless when standard output is not a terminal or
// $BRAXMOOR_KEYS is set; $BRAXMOOR_SCREEN_LOG names the screen log.
std::unique_ptr<Console> OpenConsole();

// A headless console with a key script, for tests: `keys` in the $BRAXMOOR_KEYS syntax,
// `log_path` empty for no log.
std::unique_ptr<Console> OpenScriptedConsole(const std::string& keys, const std::string& log_path);

// A timed wait counted in timer ticks, as the program counts its waits: `read_key` is given the
// milliseconds left (rounded up) and returns a key or 0, until a key comes or the ticks pass.
int WaitTicksForKey(uint32_t ticks, const std::function<int(int)>& read_key);

// Parses one key name of the script syntax ("Enter", "F1", "x", "#-72"); 0 when unknown.
int KeyCodeFromName(const std::string& name);

// The Unicode code point a code page 437 byte shows (0x00 shows as a blank).
char32_t Cp437ToUnicode(uint8_t byte);
// UTF-8 of a code page 437 text, each byte as the glyph it shows.
std::string Cp437ToUtf8(const std::string& text);
// The code page 437 byte that shows a code point, or -1 when none does.
int UnicodeToCp437(char32_t code_point);
// Appends the UTF-8 encoding of one code point.
void AppendUtf8(char32_t code_point, std::string* out);

}  // namespace brax
