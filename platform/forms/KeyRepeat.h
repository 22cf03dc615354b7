#pragma once
// The program relies on this so that a held key clicks a button once, whichever window has it, and a
// key already down when a window of the program gets the focus clicks nothing.

namespace forms {

// From now on every key event the program gets is noted, before any widget sees it.
void track_key_repeats();

// Whether the key press being handled repeats a held key: the program saw its press and no release
// since (held keys send presses alone, see open_display in Application.cpp), and no longer ago than
// the keyboard's auto-repeat delay (a release may go to another program's window); or the key was
// already down when the program's window got the focus or the pointer, and has not been released since.
bool is_key_repeat();

}  // namespace forms
