#pragma once

#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

// How the kernel schedules the calling thread: its struct sched_attr as it first was. <linux/sched/types.h>
// clashes with glibc's <sched.h>, and glibc 2.36 wraps neither call.
struct SchedulerAttributes
{
    std::uint32_t size = sizeof(SchedulerAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    // The fair scheduler's slice in nanoseconds (Linux 6.12 and later; 0 before).
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;

    static constexpr std::uint64_t resetOnFork = 0x01;

    // 0 where the kernel answered, else -1 and errno.
    long readOfThisThread() { return syscall(SYS_sched_getattr, 0, this, sizeof *this, 0); }
    long applyToThisThread() const { return syscall(SYS_sched_setattr, 0, this, 0); }
};
static_assert(sizeof(SchedulerAttributes) == 48);
