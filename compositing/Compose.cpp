#include "compositing/Compose.h"

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"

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
    const bool blended =
        AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(),
                   overlay.Canvas()->Handle(), 0, 0, overlay.Width(), overlay.Height(), kOverlayBlend) != 0;
    done(ComposeStep::blend);
    return blended;
}
