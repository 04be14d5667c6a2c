// Set-up mode and the conference settings editor.
#pragma once

#include "control/context.h"

namespace brax {

void RunSetupMode(Context& ctx);
// Needs the base conference list loaded; works on "DATABASE.DAT".
void RunConferenceSettingsEditor(Context& ctx);

}  // namespace brax
