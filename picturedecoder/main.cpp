#include "picturedecoder/decoderprocess.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The clock starts this program (DecoderProcess::start, on the clock's side) with its end of the socket as
// descriptor 3, the clock's process id and the processor that the clock ran on.
int main(int argc, char *argv[])
{
    char *end = nullptr;
    const long clock = argc == 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (clock <= 0 || *end != '\0') {
        std::fputs("quorvane-picture-decoder decodes the pictures of the clock quorvane, which starts it.\n",
                   stderr);
        return 2;
    }
    serveTheClock(STDERR_FILENO + 1, pid_t(clock), int(std::strtol(argv[2], nullptr, 10)));
}
