#include "packet/current_packet.h"

#include <vector>

#include "packet/file_helpers.h"
#include "platform/dos_path.h"

namespace brax {

bool CurrentPacket::TargetTaken(std::string_view target) const {
  return FileExists(target) || changes().IsStaged(target);
}

bool TakeOverFile(MemoryPool& memory, CurrentPacket& packet, std::string_view source,
                  std::string_view target) {
  // No file can take a directory's name, and a commit that tried would never get done.
  if (DirectoryExists(target)) {
    packet.blocked_targets.emplace_back(target);
    return true;
  }
  const int64_t size = FileSizeOf(source);
  // A read-only target stays, as a move onto it would leave it.
  if (!IsReadOnlyFile(target)) {
    std::string staged;
    if (!packet.StageChange(target, &staged)) return false;
    MoveFile(memory, source, staged);
    // A copy cut short by a full disk leaves a shorter file.
    if (FileSizeOf(staged) == size) return true;
  } else if (FileSizeOf(target) == size) {
    return true;
  }
  packet.Fail(PacketFault::kWriteFailed, target);
  return false;
}

}  // namespace brax
