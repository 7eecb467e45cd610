#include "nodisplayreport.h"

#include "display/displayplatform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt's message handler is a plain function, so it finds the object that holds the messages here; Qt's
// threads may log while the object ends.
std::atomic<NoDisplayReport *> &current()
{
    static std::atomic<NoDisplayReport *> report = nullptr;
    return report;
}

} // namespace

NoDisplayReport::NoDisplayReport(const QProcessEnvironment &environment, const QByteArray &platform,
                                 const char *program)
    : m_environment(environment),
      m_platform(platform),
      m_program(program),
      m_previous((current() = this, qInstallMessageHandler(&NoDisplayReport::handle)))
{}

NoDisplayReport::~NoDisplayReport()
{
    qInstallMessageHandler(m_previous);
    current() = nullptr;
    passOnHeldMessages();
}

void NoDisplayReport::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    NoDisplayReport *const held = current();
    if (!held) {
        qt_message_output(type, context, text);
        return;
    }
    NoDisplayReport &report = *held;
    if (type != QtFatalMsg) {
        const std::lock_guard lock(report.m_mutex);
        report.m_held.push_back({type, context.file, context.line, context.function, context.category, text});
        return;
    }
    qInstallMessageHandler(report.m_previous);
    if (const QString missing = missingDisplay(report.m_environment, report.m_platform); !missing.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", report.m_program, qPrintable(missing));
        std::_Exit(1);
    }
    // Still inside Qt's handling of this message, so straight to the handler before, which Qt would not
    // call again from here.
    report.passOnHeldMessages();
    report.m_previous(type, context, text);
}

void NoDisplayReport::passOnHeldMessages()
{
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
    for (const HeldMessage &message : held) {
        const QMessageLogContext context(message.file.constData(), message.line, message.function.constData(),
                                         message.category.constData());
        m_previous(message.type, context, message.text);
    }
}
