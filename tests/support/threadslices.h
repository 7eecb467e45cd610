#pragma once

#include "time/schedulerattributes.h"

#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

// The fair scheduler's slice of a thread, read and probed straight from the kernel, not through the code
// that asks for one.
namespace ThreadSlices {

inline SchedulerAttributes attributesOfThisThread()
{
    SchedulerAttributes attributes;
    attributes.readOfThisThread();
    return attributes;
}

inline long setForThisThread(SchedulerAttributes attributes)
{
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    return attributes.applyToThisThread();
}

// The calling thread's slice in nanoseconds: the kernel's usual one where it asked for none, 0 on a kernel
// that keeps no slice of a thread's own.
inline std::uint64_t ofThisThread()
{
    return attributesOfThisThread().runtime;
}

// Runs work on a thread of its own, which leaves its scheduling to no one.
inline void onAFreshThread(const std::function<void()> &work)
{
    std::thread(work).join();
}

// Empty where a thread of this kernel can have a slice of its own, else why not (for SKIP_UNLESS_GRANTED).
inline QString refusal()
{
    QString why;
    onAFreshThread([&why] {
        SchedulerAttributes attributes = attributesOfThisThread();
        attributes.runtime = 1'000'000;
        if (setForThisThread(attributes) != 0)
            why = QStringLiteral("sched_setattr refused a slice of 1 ms: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        else if (ofThisThread() != 1'000'000)
            why = QStringLiteral("This kernel keeps no slice of a thread's own (that needs Linux 6.12)");
    });
    return why;
}

} // namespace ThreadSlices
