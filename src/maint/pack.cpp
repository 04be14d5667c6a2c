#include "maint/pack.h"

namespace brax {

// Not built yet.
void PackBase(Context&) {}

}  // namespace brax
