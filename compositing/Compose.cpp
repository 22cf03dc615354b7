#include "compositing/Compose.h"

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"

namespace {

bool blend(TBitmap& background, HDC overlay) {
    return AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(), overlay, 0, 0,
                      overlay->width, overlay->height, kOverlayBlend) != 0;
}

}  // namespace

bool compose(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
             const ComposeWatcher& watcher) {
    const auto done = [&](ComposeStep step) {
        if (watcher) watcher(step);
    };
    TBitmap overlay;
    background.LoadFromFile(background_file);
    done(ComposeStep::load_background);
    overlay.LoadFromFile(overlay_file);
    done(ComposeStep::load_overlay);
    background.SetPixelFormat(pf32bit);
    overlay.SetPixelFormat(pf32bit);
    done(ComposeStep::convert);
    key_overlay(overlay);
    done(ComposeStep::key);
    const bool blended = blend(background, overlay.Canvas()->Handle());
    done(ComposeStep::blend);
    return blended;
}

graphics::Surface prepare_overlay(TBitmap& overlay) {
    overlay.SetPixelFormat(pf32bit);
    key_overlay(overlay);
    return *overlay.Canvas()->Handle();
}

bool lay_over(TBitmap& background, graphics::Surface overlay) {
    background.SetPixelFormat(pf32bit);
    return blend(background, &overlay);
}
