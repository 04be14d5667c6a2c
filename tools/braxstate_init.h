// braxstate init: a complete reader home in one step, and the reader configuration's unpack
// command fields that it and `braxstate archiver` write.
#pragma once

#include <string>

namespace braxstate {

constexpr int kArchiverTypes = 5;
constexpr int kArchiverWidth = 50;

// Puts `command` into the field of archive type `type` (1-5) of a reader configuration's
// bytes, growing them as needed. The command must fit the field.
void SetArchiverField(std::string& config, int type, const std::string& command);

// 1 to 8 letters, digits, '_' or '-': a board id or a folder name, each of which names a
// directory or file.
bool IsShortName(const std::string& name);

// What `init` is given besides the directory.
struct InitChoice {
  std::string board;   // --board ID; empty when not given
  std::string packet;  // --from PACKET; empty when not given
  std::string dos;     // --dos X:\DIR: the DOS drive and directory of DIR; empty when not given
};

// Makes the home DIR for the board chosen: --board's id, else the id of the packet's control
// file (line 5), else MAIN; with --from, string 10 is the board's name (line 1). Prints what it
// made and what to run next. Returns the exit status (0, or 1 with a message on standard error).
// With --dos the shared state names DOS paths and BRAXMOOR.EXE is put in.
int InitHome(const std::string& dir, const InitChoice& choice);

}  // namespace braxstate
