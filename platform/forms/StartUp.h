#pragma once
// The program relies on this for the command line's manners before anything else starts.

#include "platform/forms/CommandLine.h"

namespace forms {

// The platform's start-up, before Application->Initialize: reads the command line. --help and
// --version print on standard output and end the program with 0; anything refused is one line on
// standard error ("keyblend: unknown option "-x" (see --help)") and ends it with 2. -display takes
// the place of DISPLAY; -geometry is kept for the main window.
void start_up(int argc, char** argv);

// The main window's frame: `designed`, or what -geometry gives in its place.
Frame requested_frame(Frame designed);

}  // namespace forms
