// Archive type detection and the external program runner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/context.h"

namespace brax {

// 1 ZIP, 2 ARC/PAK, 3 ARJ, 4 LHA/LZH, 5 ZOO, 0 unknown; from up to the first five bytes.
int DetectArchiveType(const uint8_t* bytes, size_t length);
// Unpacks the packet into the target directory with the user's command for its type. Returns
// why the unpack failed part way (empty when it did not): the archiver ended with a status of 2
// or more or on a signal, or the program's own unpacking could not write a file.
std::string UnpackPacket(Context& ctx, std::string_view packet_path, std::string_view target_dir);
// Runs a command through the command interpreter, with option words and screen handling.
void RunExternalProgram(Context& ctx, std::string command);

}  // namespace brax
