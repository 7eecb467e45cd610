#pragma once

#include <QString>
#include <chrono>

// The turns that the kernel's fair scheduler gives a thread on a busy processor. Since Linux 6.12 (EEVDF)
// a thread may ask for turns shorter than the usual (about 3 ms on a machine of 15 processors): its
// deadline comes sooner, so when it wakes it is more often let in at once, where it would otherwise wait
// for the running thread's turn to end, up to a scheduler tick later. It gets no more
// processor time than before, only in shorter pieces, and asking needs no privilege.
namespace SchedulerSlice {

// Asks the scheduler to give the calling thread turns of slice (the kernel holds a slice between 0.1 and
// 100 ms), and no thread or process that it starts later; its policy and nice value stay as they are. Returns
// the empty text where the scheduler took it, else why it did not: an older kernel takes the request and
// ignores it, and a thread on a policy other than SCHED_OTHER or SCHED_BATCH is left alone.
QString askForThisThread(std::chrono::nanoseconds slice);

} // namespace SchedulerSlice
