#include "packet/current_packet.h"

#include <algorithm>
#include <vector>

#include "packet/file_helpers.h"
#include "platform/dos_path.h"

namespace brax {

bool CurrentPacket::TargetTaken(std::string_view target) const {
  return FileExists(target) || changes().IsStaged(target);
}

bool TakeOverFile(MemoryPool& memory, CurrentPacket& packet, std::string_view source,
                  std::string_view target) {
  // No file can take a directory's name, and a commit that tried would never get done; a file
  // the user made read-only is kept as it is. Either way nothing is staged.
  const char* why = DirectoryExists(target)  ? "is a directory"
                    : IsReadOnlyFile(target) ? "is read-only"
                                             : nullptr;
  if (why != nullptr) {
    auto& blocked = packet.blocked_targets;
    // A name the packet lists twice is noted once.
    if (std::none_of(blocked.begin(), blocked.end(),
                     [&](const CurrentPacket::BlockedTarget& b) { return b.target == target; })) {
      blocked.push_back({std::string(target), why});
    }
    return true;
  }
  const int64_t size = FileSizeOf(source);
  std::string staged;
  if (!packet.StageChange(target, &staged)) return false;
  MoveFile(memory, source, staged);
  // A copy cut short by a full disk leaves a shorter file.
  if (FileSizeOf(staged) == size) return true;
  packet.Fail(PacketFault::kWriteFailed, target);
  return false;
}

}  // namespace brax
