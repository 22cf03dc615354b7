#include "platform/forms/DialogHints.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <vector>

namespace forms {
namespace {

// The Motif window manager hints: which fields count, the functions offered and the decorations.
constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr long kFunctionMove = 4, kFunctionClose = 32;
constexpr long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16;

Atom intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

}  // namespace

DialogHints::DialogHints(Display* display)
    : display_(display),
      type_(intern(display, "_NET_WM_WINDOW_TYPE")),
      dialog_(intern(display, "_NET_WM_WINDOW_TYPE_DIALOG")),
      state_(intern(display, "_NET_WM_STATE")),
      modal_(intern(display, "_NET_WM_STATE_MODAL")),
      skip_taskbar_(intern(display, "_NET_WM_STATE_SKIP_TASKBAR")),
      motif_(intern(display, "_MOTIF_WM_HINTS")) {}

void DialogHints::apply(Window box, Window owner) const {
    const auto set_atoms = [&](Atom property, const std::vector<Atom>& atoms) {
        XChangeProperty(display_, box, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    };
    set_atoms(type_, {dialog_});
    if (owner != None) {
        XSetTransientForHint(display_, box, owner);
        set_atoms(state_, {modal_, skip_taskbar_});
    } else {
        set_atoms(state_, {modal_});
    }
    const long motif[5] = {kMotifFunctions | kMotifDecorations, kFunctionMove | kFunctionClose,
                           kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
    XChangeProperty(display_, box, motif_, motif_, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif),
                    5);
}

}  // namespace forms
