#include "platform/terminal_console.h"

#define NCURSES_WIDECHAR 1
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/flusher.h"
#include "platform/host.h"
#include "platform/screen_log.h"
#include "platform/terminal_probe.h"

namespace brax {

namespace {

using Clock = std::chrono::steady_clock;

// Screen updates from Changed() come at most this often; waits always update.
constexpr auto kFlushInterval = std::chrono::milliseconds(33);
// How long the letter of an Alt+letter may lag behind its Esc.
constexpr int kAltFollowMs = 30;

// PC colour numbers (blue is 1, red 4) to curses colour numbers (red is 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short CursesColour(int pc_colour) {
  return static_cast<short>(kCursesColour[pc_colour & 7] + ((pc_colour & 8) ? 8 : 0));
}

// Minus the PC scan code of Alt with a letter or digit; 0 for other characters.
int AltKeyCode(wint_t c) {
  static constexpr char kTopRow[] = "qwertyuiop";
  static constexpr char kMiddleRow[] = "asdfghjkl";
  static constexpr char kBottomRow[] = "zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  if (c >= '1' && c <= '9') return -(120 + static_cast<int>(c - '1'));
  if (c == '0') return -129;
  if (c > 0x7F || c == 0) return 0;
  if (const char* p = std::strchr(kTopRow, static_cast<int>(c))) return -(16 + (p - kTopRow));
  if (const char* p = std::strchr(kMiddleRow, static_cast<int>(c))) return -(30 + (p - kMiddleRow));
  if (const char* p = std::strchr(kBottomRow, static_cast<int>(c))) return -(44 + (p - kBottomRow));
  return 0;
}

enum class ColourMode { kNone, kEight, kSixteen };

class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(const std::string& log_path) : log_(log_path) {}
  ~TerminalConsole() override { Close(); }

  void Changed() override;
  int WaitKey() override;
  int WaitKeyFor(uint32_t ticks) override;
  int PollKey() override;
  void Tone(int hz, int ticks) override;
  void Bell() override;
  void SuspendForCommand() override;
  void ResumeAfterCommand() override;
  void Close() override;
  TerminalSize SmallestTerminal() const override { return smallest_; }

 private:
  // Takes over the terminal; false when it cannot be had (the run then goes on unseen).
  bool Open();
  void SetUpColours();
  // Shows the snapshot `shown_`; called with `mutex_` held (or with no flusher running).
  void Render();
  void CellLook(uint8_t attr, attr_t* look, int* pair) const;
  void EmptyKeyboardBuffer();
  // The next key within `timeout_ms` (-1: no limit) as a key code; 0 when none came.
  int ReadKey(int timeout_ms);
  int KeyFromCurses(int status, wint_t c);
  // Shows the screen (all of it, or what is due) and keeps the flusher off ncurses while keys
  // are read, until EndWait.
  void BeginWait(bool update_all);
  void EndWait();
  // A wait for a key as `read` waits, logged as `reason`; `unseen` at once without a terminal.
  int Wait(const char* reason, int unseen, const std::function<int()>& read);
  void PrintLastScreen();

  ScreenLog log_;
  SCREEN* terminal_ = nullptr;
  std::FILE* input_ = nullptr;
  bool own_input_ = false;
  bool opened_ = false;
  bool failed_ = false;
  bool suspended_ = false;
  bool closed_ = false;
  bool bell_pending_ = false;
  bool dirty_ = false;
  ColourMode colour_mode_ = ColourMode::kNone;
  int ctrl_pgdn_ = 0;
  int ctrl_pgup_ = 0;
  int lines_ = kScreenRows;
  int columns_ = kScreenColumns;
  TerminalSize smallest_;
  Clock::time_point last_flush_{};

  // The flusher thread and the main thread take turns at ncurses under `mutex_`; while the main
  // thread reads keys (`waiting_`) or the terminal is handed over, the flusher leaves it alone.
  std::mutex mutex_;
  Flusher flusher_{mutex_, kFlushInterval};
  bool waiting_ = false;
  TextBuffer shown_;  // the screen as the program last reported it changed
};

bool TerminalConsole::Open() {
  if (opened_) return true;
  if (failed_ || closed_) return false;
  // Box-drawing glyphs need a UTF-8 character type; fall back to C.UTF-8 when the locale has none.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  input_ = stdin;
  if (!isatty(STDIN_FILENO)) {
    if (std::FILE* tty = std::fopen("/dev/tty", "re")) {
      input_ = tty;
      own_input_ = true;
    }
  }
  std::fflush(stdout);
  if (TerminalDescriptionExists()) terminal_ = newterm(nullptr, stdout, input_);
  if (terminal_ == nullptr) {
    failed_ = true;
    return false;
  }
  opened_ = true;
  set_term(terminal_);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  SetUpColours();
  // Ctrl+PgDn and Ctrl+PgUp have no standard key code; the terminal description names them.
  for (auto [name, code] : {std::pair{"kNXT5", &ctrl_pgdn_}, std::pair{"kPRV5", &ctrl_pgup_}}) {
    char* sequence = tigetstr(name);
    if (sequence != nullptr && sequence != reinterpret_cast<char*>(-1)) {
      *code = key_defined(sequence);
    }
  }
  clearok(curscr, TRUE);
  // Brings the terminal up to date when a burst of changes stops short of the next flush.
  flusher_.Start([this] {
    if (dirty_ && !waiting_ && !suspended_ && Clock::now() - last_flush_ >= kFlushInterval) {
      Render();
    }
  });
  return true;
}

void TerminalConsole::SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 257) {
    // Pair 1 + attribute for every attribute, so no cell depends on the terminal's own colours.
    for (int attr = 0; attr < 256; ++attr) {
      init_extended_pair(attr + 1, CursesColour(attr & 15), CursesColour(attr >> 4));
    }
    colour_mode_ = ColourMode::kSixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    // Pair 0 is fixed as white on black: the eight colour pairs are numbered so that it is.
    for (int index = 0; index < 64; ++index) {
      int pair = index ^ 7;
      if (pair != 0) init_pair(pair, kCursesColour[index & 7], kCursesColour[index >> 3]);
    }
    colour_mode_ = ColourMode::kEight;
  }
}

void TerminalConsole::CellLook(uint8_t attr, attr_t* look, int* pair) const {
  int fg = attr & 15;
  int bg = attr >> 4;
  *look = A_NORMAL;
  *pair = 0;
  switch (colour_mode_) {
    case ColourMode::kSixteen:
      *pair = attr + 1;
      break;
    case ColourMode::kEight:
      *pair = ((bg & 7) * 8 + (fg & 7)) ^ 7;
      if (fg & 8) *look |= A_BOLD;
      break;
    case ColourMode::kNone:
      if ((bg & 7) != 0) *look |= A_REVERSE;
      if (fg & 8) *look |= A_BOLD;
      break;
  }
}

void TerminalConsole::Render() {
  if (!opened_ || suspended_) return;
  getmaxyx(stdscr, lines_, columns_);
  if (lines_ < kScreenRows || columns_ < kScreenColumns) {
    smallest_.rows = smallest_.rows == 0 ? lines_ : std::min(smallest_.rows, lines_);
    smallest_.columns = smallest_.columns == 0 ? columns_ : std::min(smallest_.columns, columns_);
  }
  int rows = std::min(lines_, kScreenRows);
  int columns = std::min(columns_, kScreenColumns);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = shown_.cells[row][column];
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
      attr_t look;
      int pair;
      CellLook(cell.attr, &look, &pair);
      cchar_t shown;
      setcchar(&shown, glyph, look, 0, &pair);
      mvwadd_wch(stdscr, row, column, &shown);  // the bottom right cell reports ERR; it is drawn
    }
  }
  const CursorState& cursor = shown_.cursor;
  bool show = cursor.visible && cursor.start_line <= cursor.end_line && cursor.row >= 1 &&
              cursor.row <= rows && cursor.column >= 1 && cursor.column <= columns;
  if (show) {
    // A cursor of three or more scan lines is a block; a thinner one an underline.
    curs_set(cursor.end_line - cursor.start_line >= 3 ? 2 : 1);
    wmove(stdscr, cursor.row - 1, cursor.column - 1);
  } else {
    curs_set(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (bell_pending_) {
    beep();
    bell_pending_ = false;
  }
  dirty_ = false;
  last_flush_ = Clock::now();
}

void TerminalConsole::Changed() {
  if (!Open()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  shown_ = screen_;
  dirty_ = true;
  if (Clock::now() - last_flush_ >= kFlushInterval) Render();
}

void TerminalConsole::EmptyKeyboardBuffer() {
  wtimeout(stdscr, 0);
  wint_t c;
  bool resized = false;
  for (int status; (status = wget_wch(stdscr, &c)) != ERR;) {
    if (status == KEY_CODE_YES && c == KEY_RESIZE) resized = true;
  }
  if (resized) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearok(curscr, TRUE);
    Render();
  }
}

int TerminalConsole::KeyFromCurses(int status, wint_t c) {
  if (status == KEY_CODE_YES) {
    if (c >= static_cast<wint_t>(KEY_F(1)) && c <= static_cast<wint_t>(KEY_F(10))) {
      return kKeyF1 - static_cast<int>(c - KEY_F(1));
    }
    switch (c) {
      case KEY_HOME:
        return kKeyHome;
      case KEY_UP:
        return kKeyUp;
      case KEY_PPAGE:
        return kKeyPgUp;
      case KEY_LEFT:
        return kKeyLeft;
      case KEY_RIGHT:
        return kKeyRight;
      case KEY_END:
        return kKeyEnd;
      case KEY_DOWN:
        return kKeyDown;
      case KEY_NPAGE:
        return kKeyPgDn;
      case KEY_IC:
        return kKeyIns;
      case KEY_DC:
        return kKeyDel;
      case KEY_BTAB:
        return kKeyShiftTab;
      case KEY_BACKSPACE:
        return kKeyBackspace;
      case KEY_ENTER:
        return kKeyEnter;
      case KEY_RESIZE: {
        std::lock_guard<std::mutex> lock(mutex_);
        clearok(curscr, TRUE);
        Render();
        return kKeyNone;
      }
      default:
        break;
    }
    if (ctrl_pgdn_ > 0 && static_cast<int>(c) == ctrl_pgdn_) return kKeyCtrlPgDn;
    if (ctrl_pgup_ > 0 && static_cast<int>(c) == ctrl_pgup_) return kKeyCtrlPgUp;
    return kKeyNone;
  }
  if (c == 27) {
    // Alt+letter arrives as Esc followed at once by the letter.
    wtimeout(stdscr, kAltFollowMs);
    wint_t next;
    int next_status = wget_wch(stdscr, &next);
    if (next_status == OK) {
      if (int alt = AltKeyCode(next); alt != 0) return alt;
      unget_wch(static_cast<wchar_t>(next));
    } else if (next_status == KEY_CODE_YES) {
      ungetch(static_cast<int>(next));
    }
    return kKeyEsc;
  }
  if (c == 127) return kKeyBackspace;
  if (c == '\n') return kKeyEnter;
  if (c < 0x80) return static_cast<int>(c);
  int byte = UnicodeToCp437(static_cast<char32_t>(c));
  return byte > 0 ? byte : kKeyNone;
}

int TerminalConsole::ReadKey(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) return kKeyNone;
      wait_ms = static_cast<int>(left.count());
    }
    wtimeout(stdscr, wait_ms);
    wint_t c;
    errno = 0;
    int status = wget_wch(stdscr, &c);
    if (status == ERR) {
      // A signal (the run stopped and continued, say) only interrupts the wait; the end of all
      // input ends a wait without limit as Esc would.
      if (timeout_ms < 0 && errno != EINTR) return kKeyEsc;
      continue;
    }
    int key = KeyFromCurses(status, c);
    if (key != kKeyNone) return key;
  }
}

// The frame is logged once the keyboard buffer is empty: a key sent after it appears counts.
int TerminalConsole::Wait(const char* reason, int unseen, const std::function<int()>& read) {
  if (!Open()) {
    log_.WriteFrame(screen_, reason);
    return unseen;
  }
  BeginWait(true);
  EmptyKeyboardBuffer();
  log_.WriteFrame(screen_, reason);
  int key = read();
  EndWait();
  return key;
}

int TerminalConsole::WaitKey() {
  return Wait("key", kKeyEsc, [this] { return ReadKey(-1); });
}

int TerminalConsole::WaitKeyFor(uint32_t ticks) {
  return Wait("timed", kKeyNone, [this, ticks] {
    return WaitTicksForKey(ticks, [this](int timeout_ms) { return ReadKey(timeout_ms); });
  });
}

int TerminalConsole::PollKey() {
  if (!Open()) return kKeyNone;
  BeginWait(false);
  wtimeout(stdscr, 0);
  wint_t c;
  int status = wget_wch(stdscr, &c);
  int key = status == ERR ? kKeyNone : KeyFromCurses(status, c);
  EndWait();
  if (key != kKeyNone) log_.WriteFrame(screen_, "poll");
  return key;
}

void TerminalConsole::BeginWait(bool update_all) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (update_all) {
    shown_ = screen_;
    Render();
  } else if (dirty_ && Clock::now() - last_flush_ >= kFlushInterval) {
    Render();
  }
  waiting_ = true;
}

void TerminalConsole::EndWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = false;
}

void TerminalConsole::Tone(int hz, int ticks) {
  log_.WriteTone(hz, ticks);
  std::lock_guard<std::mutex> lock(mutex_);
  bell_pending_ = true;
}

void TerminalConsole::Bell() {
  log_.WriteBell();
  std::lock_guard<std::mutex> lock(mutex_);
  bell_pending_ = true;
}

void TerminalConsole::SuspendForCommand() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.WriteFrame(screen_, "command");
  if (!opened_ || suspended_) return;
  shown_ = screen_;
  Render();
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalConsole::ResumeAfterCommand() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  clearok(curscr, TRUE);
  shown_ = screen_;
  Render();
}

// Writes the last screen below the prompt in its colours, as DOS leaves its text screen behind.
void TerminalConsole::PrintLastScreen() {
  auto cap = [](const char* name) -> const char* {
    char* s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
  };
  const char* setaf = cap("setaf");
  const char* setab = cap("setab");
  const char* sgr0 = cap("sgr0");
  const char* bold = cap("bold");
  const char* rev = cap("rev");
  int colours = tigetnum("colors");
  int columns = std::min(columns_, kScreenColumns);
  std::fflush(stdout);
  for (int row = 0; row < kScreenRows; ++row) {
    int shown_attr = -1;
    std::string glyphs;
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = screen_.cells[row][column];
      if (cell.attr != shown_attr) {
        std::fputs(glyphs.c_str(), stdout);
        glyphs.clear();
        std::fflush(stdout);
        int fg = cell.attr & 15;
        int bg = cell.attr >> 4;
        if (sgr0 != nullptr) putp(sgr0);
        if (setaf != nullptr && setab != nullptr && colours >= 8) {
          bool sixteen = colours >= 16;
          if (!sixteen && (fg & 8) && bold != nullptr) putp(bold);
          putp(tiparm(setaf, sixteen ? CursesColour(fg) : kCursesColour[fg & 7]));
          putp(tiparm(setab, sixteen ? CursesColour(bg) : kCursesColour[bg & 7]));
        } else {
          if ((fg & 8) && bold != nullptr) putp(bold);
          if ((bg & 7) != 0 && rev != nullptr) putp(rev);
        }
        std::fflush(stdout);
        shown_attr = cell.attr;
      }
      AppendUtf8(Cp437ToUnicode(cell.ch), &glyphs);
    }
    std::fputs(glyphs.c_str(), stdout);
    std::fflush(stdout);
    if (sgr0 != nullptr) putp(sgr0);
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
}

void TerminalConsole::Close() {
  if (closed_) return;
  closed_ = true;
  log_.WriteFrame(screen_, "exit");
  flusher_.Stop();
  if (opened_) {
    if (suspended_) {
      suspended_ = false;
      reset_prog_mode();
    }
    shown_ = screen_;
    Render();
    endwin();
    PrintLastScreen();
    delscreen(terminal_);
    terminal_ = nullptr;
    opened_ = false;
  } else if (failed_) {
    // No terminal description: the last screen is still left behind, without colours.
    std::string text = bell_pending_ ? "\a" : "";
    for (int row = 1; row <= kScreenRows; ++row) {
      std::string line;
      for (int column = 1; column <= kScreenColumns; ++column) {
        AppendUtf8(Cp437ToUnicode(screen_.at(row, column).ch), &line);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      text += line + "\n";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  } else if (bell_pending_) {
    std::fputs("\a", stdout);
    std::fflush(stdout);
  }
  if (own_input_) std::fclose(input_);
  input_ = nullptr;
}

}  // namespace

std::unique_ptr<Console> OpenTerminalConsole(const std::string& log_path) {
  return std::make_unique<TerminalConsole>(log_path);
}

}  // namespace brax
