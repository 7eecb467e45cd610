#include "commandline.h"

#include <QCommandLineParser>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

std::optional<CommandLineAnswer> answerCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QString where =
        QUORVANE_OPTIONS_BESIDE_PROGRAM
            ? u"in options.txt beside the program\n"
              "where the program's folder is yours alone, else in $XDG_CONFIG_HOME/Quorvane/options.txt."_s
            : u"in $XDG_CONFIG_HOME/Quorvane/options.txt."_s;
    parser.setApplicationDescription(
        u"A desktop clock: the time, with seconds, over a picture of your choice.\n"
        "Right-click it for its options. Its settings are kept "_s +
        where);
    // Not addHelpOption(): its --help-all would list Qt's own options as this program's.
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Displays this help."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Displays version information."_s);
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    parser.addOption(version);
    // Qt's own options are left in the command line for QApplication, which takes them out: the session
    // manager restarts the clock with -session ID, and -display, -style … choose how it shows.
    for (const QString &name :
         {u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s, u"qwindowgeometry"_s,
          u"geometry"_s, u"qwindowtitle"_s, u"title"_s, u"qwindowicon"_s, u"icon"_s, u"session"_s, u"style"_s,
          u"stylesheet"_s, u"display"_s, u"name"_s, u"visual"_s}) {
        QCommandLineOption option(name, QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString &name : {u"reverse"_s, u"widgetcount"_s, u"testability"_s, u"nograb"_s, u"dograb"_s}) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const auto refusal = [](const QString &why) {
        return CommandLineAnswer{2, u"quorvane: %1 Try 'quorvane --help'.\n"_s.arg(why), true};
    };
    if (!parser.parse(arguments))
        return refusal(parser.errorText());
    if (parser.isSet(help)) {
        // Qt names the program by its path, or by a placeholder before the application exists.
        const QString text = parser.helpText();
        return CommandLineAnswer{0, u"Usage: quorvane [options]\n"_s + text.mid(text.indexOf(u'\n') + 1),
                                 false};
    }
    if (parser.isSet(version))
        return CommandLineAnswer{0, u"quorvane " QUORVANE_VERSION "\n"_s, false};
    if (!parser.positionalArguments().isEmpty())
        return refusal(u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().constFirst()));
    return std::nullopt;
}

int printAnswer(const CommandLineAnswer &answer, std::FILE *output, std::FILE *errors)
{
    std::FILE *const to = answer.toStandardError ? errors : output;
    errno = 0;
    if (std::fputs(answer.text.toLocal8Bit().constData(), to) >= 0 && std::fflush(to) == 0)
        return answer.status;
    const int error = errno;
    std::fprintf(errors, "quorvane: the %s could not be written: %s\n",
                 answer.toStandardError ? "message" : "answer", std::strerror(error));
    return 1;
}
