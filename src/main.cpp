#include <cstdlib>

#include "console.h"
#include "join_driver.h"
#include "platform.h"

int main(int argc, char* argv[])
{
    // Before any file is opened: a closed standard output would otherwise be
    // taken by the destination, and the messages written into it.
    if (!fill_closed_standard_streams()) {
        return EXIT_FAILURE;
    }
    note_command_line(argc, argv);
    set_up_process();
    const int status = join_captures(argc, argv);
    finish_report();
    if (interrupt_requested()) {
        end_as_interrupted();
    }
    return status;
}
