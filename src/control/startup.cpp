#include "control/startup.h"

namespace brax {

int RunProgram(int, char**) { return 0; }

}  // namespace brax
