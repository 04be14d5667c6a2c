// The reader's list of the services and magazines packets announce.
#pragma once

#include "control/context.h"

namespace brax {

// The bytes of one record of SERVICES.LST; new records go after the last whole one.
constexpr int kServiceRecordSize = 70;

void UpdateServiceList(Context& ctx);

}  // namespace brax
