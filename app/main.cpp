#include "app/Unit1.h"
#include "platform/forms/Forms.h"

int main() {
    Application->Initialize();
    Application->CreateForm<TForm1>(Form1);
    Application->Run();
    return 0;
}
