#include "join_driver.h"
#include "platform.h"

int main(int argc, char* argv[])
{
    configure_process();
    return join_captures(argc, argv);
}
