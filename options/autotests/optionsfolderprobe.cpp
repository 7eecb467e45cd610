// Chooses the options folder as the clock does at start, for the tests that run it as another user: prints
// the folder, then readies it, and ends with 1 and the reason where that failed.
//
// optionsfolderprobe PROGRAM_FOLDER CONFIG_FOLDER

#include "options/optionsfile.h"
#include "options/optionslocation.h"

#include <QString>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: optionsfolderprobe PROGRAM_FOLDER CONFIG_FOLDER\n", stderr);
        return 2;
    }
    const QString programFolder = QString::fromLocal8Bit(argv[1]);
    const QString folder = OptionsFolder(programFolder, QString::fromLocal8Bit(argv[2]));
    std::printf("%s\n", qPrintable(folder));
    QString error;
    if (!PrepareOptionsFolder(programFolder, folder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
