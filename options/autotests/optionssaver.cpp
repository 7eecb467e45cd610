// Saves the records of one run into options.txt, one after another, as fast as it can, and reports each
// save on standard output once it is complete. The crash test kills it while it does so.
//
// optionssaver FOLDER RUN SAVES

#include "savedrecords.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: optionssaver FOLDER RUN SAVES\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int run = std::stoi(argv[2]);
    const int saves = std::stoi(argv[3]);
    for (int save = 0; save < saves; ++save) {
        QString error;
        if (!WriteOptionsFile(folder, savedRecord(run, save), &error)) {
            std::fprintf(stderr, "save %d failed: %s\n", save, qPrintable(error));
            return 1;
        }
        // Unbuffered, so that the report of a save is out before the next one starts.
        const std::string done = std::to_string(save) + '\n';
        if (::write(STDOUT_FILENO, done.data(), done.size()) != ssize_t(done.size()))
            return 1;
    }
    return 0;
}
