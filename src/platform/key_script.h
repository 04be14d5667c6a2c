// The key script of a headless run: blank-separated key names, characters or #N raw codes.
#pragma once

#include <string>
#include <vector>

namespace brax {

// The key codes of a script in order; names that mean no key are passed over.
std::vector<int> ParseKeyScript(const std::string& script);

}  // namespace brax
