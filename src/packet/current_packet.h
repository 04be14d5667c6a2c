// The packet file being imported.
#pragma once

#include <cstdint>
#include <string>

namespace brax {

struct CurrentPacket {
  std::string path;  // search directory + the name found
  uint16_t messages_taken = 0;
  bool rename_allowed = false;
  std::string renamed_to;  // the new name once the packet file was renamed
};

}  // namespace brax
