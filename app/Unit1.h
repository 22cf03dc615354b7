#pragma once
// The form's unit: the main window TForm1, whose one button's click composes the two pictures next
// to the program and paints the result.

#include "platform/forms/Forms.h"

class TForm1 : public TForm {
public:  // published: the form description binds these by name
    TButton* Button1 = nullptr;
    void Button1Click(TObject* Sender);
};

template <>
const forms::ClassInfo& forms::published_members<TForm1>();

extern TForm1* Form1;
