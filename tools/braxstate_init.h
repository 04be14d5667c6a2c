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

// Makes the home DIR for board `board`; prints what it made and what to run next. Returns the
// exit status (0, or 1 with a message on standard error). With `dos` (the DOS drive and
// directory of DIR, "C:\MAIL") the shared state names DOS paths and BRAXMOOR.EXE is put in.
int InitHome(const std::string& dir, const std::string& board, const std::string& dos = "");

}  // namespace braxstate
