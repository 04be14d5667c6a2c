// Full-screen viewer of a text file (the editor's help).
#pragma once

#include <string_view>

#include "control/context.h"

namespace brax {

void ViewTextFile(Context& ctx, std::string_view dos_name, std::string_view title);

}  // namespace brax
