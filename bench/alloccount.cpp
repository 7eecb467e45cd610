// Counts a program's heap allocations, for the benchmarks; loaded with LD_PRELOAD.
//
//   LD_PRELOAD=build-bench/bench/liballoccount.so QUORVANE_ALLOC_COUNTS=FOLDER PROGRAM
//
// Each process that starts with it counts into FOLDER/PID, a file of two 64-bit counters in the machine's
// byte order that another process reads while it runs: the allocations of the whole process (malloc,
// calloc, realloc, the aligned forms; C++'s new goes through malloc), and those of its main thread. A
// child forked without a new program counts nothing.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<std::uint64_t> *counts = nullptr;
pid_t mainThread = 0;

void count()
{
    if (std::atomic<std::uint64_t> *const c = counts) {
        c[0].fetch_add(1, std::memory_order_relaxed);
        if (gettid() == mainThread)
            c[1].fetch_add(1, std::memory_order_relaxed);
    }
}

void stopCounting()
{
    counts = nullptr;
}

__attribute__((constructor)) void startCounting()
{
    const char *folder = std::getenv("QUORVANE_ALLOC_COUNTS");
    if (!folder)
        return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%d", folder, int(getpid()));
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, 2 * sizeof(std::uint64_t)) != 0)
        return;
    void *shared = mmap(nullptr, 2 * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared == MAP_FAILED)
        return;
    mainThread = getpid();
    counts = static_cast<std::atomic<std::uint64_t> *>(shared);
    pthread_atfork(nullptr, nullptr, stopCounting);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(size_t number, size_t size)
{
    count();
    return __libc_calloc(number, size);
}

void *realloc(void *pointer, size_t size)
{
    count();
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **pointer, size_t alignment, size_t size)
{
    count();
    void *allocated = __libc_memalign(alignment, size);
    if (!allocated)
        return ENOMEM;
    *pointer = allocated;
    return 0;
}

} // extern "C"
