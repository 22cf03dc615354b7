#include "app/Unit1.h"

#include <cstdint>
#include <memory>

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/SysUtils.h"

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
    auto background = std::make_unique<TBitmap>();
    auto overlay = std::make_unique<TBitmap>();
    background->LoadFromFile(ExtractFilePath(Application->ExeName()) + "Облака.bmp");
    overlay->LoadFromFile(ExtractFilePath(Application->ExeName()) + "img.bmp");
    background->SetPixelFormat(pf32bit);
    overlay->SetPixelFormat(pf32bit);
    key_overlay(*overlay);
    if (AlphaBlend(background->Canvas()->Handle(), 0, 0, background->Width(), background->Height(),
                   overlay->Canvas()->Handle(), 0, 0, overlay->Width(), overlay->Height(), kOverlayBlend)) {
        Form1->Canvas()->Draw(0, 0, background.get());
    } else {
        ShowMessage(IntToStr(static_cast<std::int64_t>(static_cast<std::uint64_t>(GetLastError()))));
    }
}
