#pragma once
// The program relies on this for Button1 on screen and the boxes' OK, answering the mouse and the keyboard
// as on the classic desktop.

#include <FL/Fl_Button.H>

namespace forms {

// A push button that answers the keyboard as the classic platform's does: Space clicks it when it is
// let go, Return when it is pressed, and a held key clicks it once. Its focus mark (the dotted
// rectangle) stays hidden until the keyboard is first used in its window, or from the start where
// the window was opened from the keyboard. The default button of a box (the one Return presses)
// wears a black frame round its bevel.
class PushButton : public Fl_Button {
public:
    PushButton(int x, int y, int w, int h, const char* label = nullptr) : Fl_Button(x, y, w, h, label) {}

    void make_default() { default_ = true; }
    void show_focus_mark() { focus_mark_ = true; }

    int handle(int event) override;
    void draw() override;

private:
    int key_down(int key);
    int key_up(int key);
    void draw_default();

    bool space_down_ = false;  // this button saw Space pressed, and not let go yet
    bool focus_mark_ = false;
    bool default_ = false;
};

}  // namespace forms
