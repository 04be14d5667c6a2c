// Kept apart from the console: term.h defines a macro for every capability name.
#include "platform/terminal_probe.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

namespace brax {

// Asked before newterm, which keeps memory it never gives back when the type is unknown.
bool TerminalDescriptionExists() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace brax
