#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

// What the command line asks of the program before anything starts: main() asks first, before the
// decoder process, the display or a window. No option starts the clock as it is.
struct CommandLineAnswer
{
    // The status to end with: 0 after --help or --version, 2 for a command line it does not take.
    int status = 0;
    // What to print: the help or the version on standard output, one line on standard error.
    QString text;
    bool toStandardError = false;
};

// Empty where the clock is to start (no argument, or only Qt's own options such as -session ID and
// -display :0, which QApplication takes); else what to print and the status to end with.
std::optional<CommandLineAnswer> answerCommandLine(const QStringList &arguments);

// Prints the answer to output or errors, as its toStandardError says, and returns the status to end
// with: the answer's, or 1 where the text could not be written whole (to a full disk, say), said
// on errors.
int printAnswer(const CommandLineAnswer &answer, std::FILE *output = stdout, std::FILE *errors = stderr);
