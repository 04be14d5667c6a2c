// Whether the terminal type in $TERM has a description the terminal console can draw with.
#pragma once

namespace brax {

// True when a terminal description for $TERM can be loaded for standard output.
bool TerminalDescriptionExists();

}  // namespace brax
