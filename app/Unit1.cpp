#include "app/Unit1.h"

#include <cstdint>
#include <memory>
#include <string>

#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/SysUtils.h"
#include "resources/PaintOrigin.h"

TForm1* Form1 = nullptr;

template <>
const forms::ClassInfo& forms::published_members<TForm1>() {
    static const ClassInfo members{
        "TForm1",
        {published_field<&TForm1::Button1>("Button1")},
        {published_method<&TForm1::Button1Click>("Button1Click")},
    };
    return members;
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    const std::string folder = ExtractFilePath(Application->ExeName());
    using paint_origin::kLeft, paint_origin::kTop;  // where the composition's corner is painted
    auto background = std::make_unique<TBitmap>();
    // Only what the client area shows now is composed: the rest would never be seen.
    const graphics::Rect shown{0, 0, Form1->ClientWidth() - kLeft, Form1->ClientHeight() - kTop};
    const BlendResult blended = compose_region(folder + "Облака.bmp", folder + "img.bmp", *background, shown);
    if (blended) {
        Form1->Canvas()->Draw(kLeft, kTop, background.get());
    } else {
        // The blend's code, widened without sign, alone.
        ShowMessage(IntToStr(static_cast<std::int64_t>(std::uint64_t{blended.error})));
    }
}
