#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QtGlobal>
#include <mutex>
#include <vector>

// Qt, finding no display while it makes the application, warns and then aborts with a core dump. While
// an object of this class lives, Qt's messages are held back; where Qt gives up, the program ends with
// status 1 and one line on standard error, "PROGRAM: " and missingDisplay()'s reason, instead. So the
// display is asked about only once Qt has found none, and a start where it answers connects to it once.
// Where a display answers and Qt fails for another reason, Qt's own messages and abort follow. The held
// messages are passed on when the object ends. One object at a time.
class NoDisplayReport
{
public:
    NoDisplayReport(const QProcessEnvironment &environment, const QByteArray &platform, const char *program);
    ~NoDisplayReport();
    NoDisplayReport(const NoDisplayReport &) = delete;
    NoDisplayReport &operator=(const NoDisplayReport &) = delete;

private:
    struct HeldMessage
    {
        QtMsgType type;
        QByteArray file;
        int line;
        QByteArray function;
        QByteArray category;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);
    void passOnHeldMessages();

    const QProcessEnvironment m_environment;
    const QByteArray m_platform;
    const char *const m_program;
    const QtMessageHandler m_previous;
    std::mutex m_mutex;
    std::vector<HeldMessage> m_held;
};
