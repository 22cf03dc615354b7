#pragma once
// The program relies on this to show the busy cursor while a click's handler works.

namespace forms {

// While one lives, the pointer over every window of the program is the busy cursor; it is on the
// screen before the constructor returns. A box that waits for the user meanwhile lifts it (WaitForUser).
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// While one lives, the program waits for the user, not for its own work: the normal cursor is back.
class WaitForUser {
public:
    WaitForUser();
    ~WaitForUser();
    WaitForUser(const WaitForUser&) = delete;
    WaitForUser& operator=(const WaitForUser&) = delete;
};

}  // namespace forms
