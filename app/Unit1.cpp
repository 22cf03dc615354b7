#include "app/Unit1.h"

#include <cstdint>
#include <memory>
#include <string>

#include "compositing/Compose.h"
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
    const std::string folder = ExtractFilePath(Application->ExeName());
    auto background = std::make_unique<TBitmap>();
    if (compose(folder + "Облака.bmp", folder + "img.bmp", *background)) {
        Form1->Canvas()->Draw(0, 0, background.get());
    } else {
        ShowMessage(IntToStr(static_cast<std::int64_t>(static_cast<std::uint64_t>(GetLastError()))));
    }
}
