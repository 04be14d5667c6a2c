// The fate of an imported packet file: deleted with /KILL, else renamed to .!WK and so on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/context.h"

namespace brax {

// What becomes of the packet file once its import is complete (kept in the import's journal).
enum class PacketFate : uint8_t { kKeep = 0, kDelete = 1, kRename = 2 };

// The current packet's fate: kept when no message was taken from it, deleted with /KILL,
// renamed when its unpack allowed it and it does not already carry a worked name.
PacketFate FateOfPacket(const Context& ctx);
// Whether the packet's file name carries a worked name (".!" in it): one an earlier import
// renamed. Only the file name counts: a directory named so holds packets like any other.
bool HasWorkedName(std::string_view packet_path);
// Disposes of the current packet by its fate; kDosOk when done or when there was nothing to
// do, else the status of the delete or rename that failed.
int DisposeOfPacket(Context& ctx);
// The same for a packet file by name (the new name into `renamed_to` when given).
int DisposeOfPacketFile(const std::string& path, PacketFate fate,
                        std::string* renamed_to = nullptr);

}  // namespace brax
