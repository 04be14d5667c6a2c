// After a packet: attachments, names file, base control file rewrite, work directory emptied.
#pragma once

#include "control/context.h"

namespace brax {

void WrapUpPacket(Context& ctx);

}  // namespace brax
