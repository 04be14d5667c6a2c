// The packet's and the base's control files, read into the shared state and conference tables.
#pragma once

#include "control/context.h"

namespace brax {

void LoadBaseConferenceList(Context& ctx);
void ReadPacketControlFile(Context& ctx);

}  // namespace brax
