#pragma once
// The program relies on this to start on the display DISPLAY names, or to say plainly why it cannot.

#include <string>

namespace forms {

// Connects to the display (once), with held keys reported as repeated presses and no releases in
// between. Without a display the program cannot start: one line on standard error names the program
// and the display ("keyblend: cannot open display \":5\"", "keyblend: no display (DISPLAY is not
// set)") and the program ends with code 1. FLTK's own fatal errors take the same form from then on.
void open_display(const std::string& program);

// "<program>: <what>" on standard error: the form of every start-up failure.
void report_start_failure(const std::string& program, const std::string& what);

}  // namespace forms
