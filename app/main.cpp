/*
 * Starts the platform, creates the form into Form1 and runs the application.
 */
#include "app/Unit1.h"
#include "platform/forms/Forms.h"

int main(int argc, char* argv[]) {
    forms::start_up(argc, argv);
    Application->Initialize();
    Application->CreateForm<TForm1>(Form1);
    Application->Run();
    return 0;
}
