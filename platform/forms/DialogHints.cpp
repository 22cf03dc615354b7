#include "platform/forms/DialogHints.h"

namespace forms {
namespace {

// The Motif window manager hints: which fields count, the functions offered and the decorations.
constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr long kFunctionMove = 4, kFunctionClose = 32;
constexpr long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16;

}  // namespace

DialogHints::DialogHints()
    : type_(x11::intern("_NET_WM_WINDOW_TYPE")),
      dialog_(x11::intern("_NET_WM_WINDOW_TYPE_DIALOG")),
      state_(x11::intern("_NET_WM_STATE")),
      modal_(x11::intern("_NET_WM_STATE_MODAL")),
      skip_taskbar_(x11::intern("_NET_WM_STATE_SKIP_TASKBAR")),
      motif_(x11::intern("_MOTIF_WM_HINTS")) {}

void DialogHints::apply(x11::WindowId box, x11::WindowId owner) const {
    x11::write_atoms(box, type_, std::array{dialog_});
    if (owner != x11::kNoWindow) {
        x11::set_transient_for(box, owner);
        x11::write_atoms(box, state_, std::array{modal_, skip_taskbar_});
    } else {
        x11::write_atoms(box, state_, std::array{modal_});
    }
    const std::array<long, 5> motif = {kMotifFunctions | kMotifDecorations, kFunctionMove | kFunctionClose,
                                       kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
    x11::write_words(box, motif_, motif_, motif);
}

}  // namespace forms
