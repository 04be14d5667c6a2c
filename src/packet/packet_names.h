// Names read from files (packets, folder lists) that are used to name files on this side.
#pragma once

#include <string_view>

namespace brax {

// True for a bare file name: not empty, not only dots, and free of path separators, a drive
// colon, "..", wildcards and control characters. Anything else must not name a file.
bool IsPlainFileName(std::string_view name);

}  // namespace brax
