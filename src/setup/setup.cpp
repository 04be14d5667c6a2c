#include "setup/setup.h"

namespace brax {

// Not built yet.
void RunSetupMode(Context&) {}

}  // namespace brax
