// The reader program: the display chosen (GTK where the desktop names one,
// else headless), the process-wide services installed, then the start-up.
#include "platform/ui/gtk/backend_gtk.h"
#include "shell/command_line.h"
#include "shell/program/program_frame.h"
#include "shell/reader_main.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    (void)quil::platform::choose_display(quil::platform::DisplayChoice::automatic);
    quil::install_process_services();
    quil::StartUp start;
    start.shell = &quil::program_shell_integration();
    start.make_frame = quil::make_program_frame;
    int result = quil::reader_main(quil::command_line_of(argc, argv), start);
    quil::platform::gtk_display_stop();
    return result;
}
