// The reader program.
#include "shell/command_line.h"
#include "shell/program/stand_in_frame.h"
#include "shell/reader_main.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    quil::install_process_services();
    quil::StartUp start;
    start.shell = &quil::stand_in_shell_integration();
    start.make_frame = quil::make_stand_in_frame;
    return quil::reader_main(quil::command_line_of(argc, argv), start);
}
