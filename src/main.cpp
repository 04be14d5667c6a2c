/*
 * Hands the command line to RunProgram and returns its result as the exit status.
 */
#include "control/startup.h"

int main(int argc, char** argv) { return brax::RunProgram(argc, argv); }
