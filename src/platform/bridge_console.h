// The console of a run started through the DOS bridge: the screen goes to the request's .SCR
// file, keys come from its .KEY file, both in the exchange directory of BRAXMOOR.EXE.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace brax {

// `host_dir` is the exchange directory, `id` the request's six hex digits; `log_path` names the
// screen log (empty for none), which gets the frames a terminal run would log.
std::unique_ptr<Console> OpenBridgeConsole(const std::string& host_dir, const std::string& id,
                                           const std::string& log_path);

}  // namespace brax
