#include "schedulerslice.h"

#include "time/schedulerattributes.h"

#include <cerrno>
#include <cstring>
#include <sched.h>

using namespace Qt::StringLiterals;

namespace {

QString failed(const char *call)
{
    return QString::fromLatin1(call) + u" failed: "_s + QString::fromLocal8Bit(strerror(errno));
}

} // namespace

QString SchedulerSlice::askForThisThread(std::chrono::nanoseconds slice)
{
    SchedulerAttributes attributes;
    if (attributes.readOfThisThread() != 0)
        return failed("sched_getattr");
    if (attributes.policy != SCHED_OTHER && attributes.policy != SCHED_BATCH)
        return u"The thread runs on scheduling policy %1, which takes no slice of its own"_s.arg(
            attributes.policy);
    // The nice value given back as read needs no privilege. Threads and processes that this thread starts
    // later (a decoder started again, say) take the usual turns: they reset on fork.
    attributes.size = sizeof attributes;
    attributes.flags = SchedulerAttributes::resetOnFork;
    attributes.runtime = static_cast<std::uint64_t>(slice.count());
    if (attributes.applyToThisThread() != 0)
        return failed("sched_setattr");
    if (attributes.readOfThisThread() != 0)
        return failed("sched_getattr");
    if (attributes.runtime != static_cast<std::uint64_t>(slice.count()))
        return u"The kernel gives the thread turns of %1 ns, not the %2 ns asked for (a thread's own slice "
               "needs Linux 6.12)"_s.arg(attributes.runtime)
                   .arg(slice.count());
    return {};
}
