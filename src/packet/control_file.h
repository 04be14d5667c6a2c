// The packet's and the base's control files, read into the shared state and conference tables.
#pragma once

#include <string>

#include "control/context.h"
#include "platform/dos_file.h"

namespace brax {

// Marker kept in API integers 307 and 308 while the matching control file is open.
constexpr int16_t kOpenFileMarker = 5;

void LoadBaseConferenceList(Context& ctx);
void ReadPacketControlFile(Context& ctx);

// The board a control file names: line 1, its name, and the second item of line 5, its id.
struct ControlFileBoard {
  std::string name;
  std::string id;
};
// Reads them from the file's start as the import reads lines 1 to 5.
ControlFileBoard ReadControlFileBoard(DosFile& file);

// Why the packet's text files in `dir` (read a line at a time, each line kept whole in memory)
// cannot be read in bounded memory: a control file over 8 MiB or a line over 1 MiB, which no
// board writes. "" when they can.
std::string OversizedTextFile(const std::string& dir);

// One whole line read straight from the file: everything up to the CR, an LF right after the CR
// belonging to the line end. Leaves the file just after the line end.
std::string ReadWholeLine(DosFile& file);

}  // namespace brax
