#include "packet/current_packet.h"

#include "packet/file_helpers.h"
#include "platform/dos_path.h"

namespace brax {

bool TakeOverFile(MemoryPool& memory, CurrentPacket& packet, std::string_view source,
                  std::string_view target) {
  if (!packet.BeforeChange(target)) return false;
  const int64_t size = FileSizeOf(source);
  MoveFile(memory, source, target);
  // A copy cut short by a full disk leaves a shorter target.
  if (FileSizeOf(target) != size) {
    packet.Fail(PacketFault::kWriteFailed, target);
    return false;
  }
  return true;
}

}  // namespace brax
