// After a packet: attachments, names file, base control file rewrite, work directory emptied.
#pragma once

#include "control/context.h"

namespace brax {

void WrapUpPacket(Context& ctx);
// Deletes every file of the work directory, read-only ones too: it holds only what a packet
// brought, and a file left behind would be taken for part of the next packet. A file that stays
// fails the packet being imported.
void EmptyWorkDirectory(Context& ctx);

}  // namespace brax
