#include "packet/discovery.h"

namespace brax {

// Not built yet.
void RunImportMode(Context&) {}

}  // namespace brax
