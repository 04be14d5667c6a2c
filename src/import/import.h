// The import of one unpacked packet's messages into the message base, and its list screen.
#pragma once

#include "control/context.h"

namespace brax {

void DrawListScreen(Context& ctx);
void ImportPacketMessages(Context& ctx);

}  // namespace brax
