// The fate of an imported packet file: deleted with /KILL, else renamed to .!WK and so on.
#pragma once

#include <string>

#include "control/context.h"

namespace brax {

// Disposes of the current packet once a message was taken from it; kDosOk when done or when
// there was nothing to do, else the status of the delete or rename that failed.
int DisposeOfPacket(Context& ctx);
// The same for a packet file by name: deleted with `kill`, else renamed when allowed (the new
// name into `renamed_to` when given).
int DisposeOfPacketFile(const std::string& path, bool kill, bool rename_allowed,
                        std::string* renamed_to = nullptr);

}  // namespace brax
