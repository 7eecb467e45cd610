#include "confinement.h"

#include "base/descriptor.h"
#include "base/failure.h"
#include "base/logging.h"
#include "pictures/pictureanswer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace {

// Where the forbidden call's number goes. A signal handler has no other way to its descriptor; it is
// set once in each child, before the filter goes on.
int s_forbiddenCallFd = -1;

// The child tells which call it was, then ends as the kernel ends it: its parent believes a forbidden call
// only of a child that SIGSYS ended, which the child cannot raise itself. The handler is the default
// again (SA_RESETHAND) and SIGSYS blocked while it runs: the kernel then ends the child at the next
// forbidden call, a call that the filter never allows.
void onForbiddenCall(int, siginfo_t *info, void *)
{
    PictureAnswer::writeForbiddenCall(s_forbiddenCallFd, info->si_syscall);
    ::syscall(SYS_execve, nullptr, nullptr, nullptr);
    ::_exit(EXIT_FAILURE);
}

// The ruleset of the newest Landlock ABI that this program knows (6); an older kernel reads only the
// fields of its own, given the size of those.
struct LandlockRuleset
{
    quint64 handledAccessFs = 0;
    quint64 handledAccessNet = 0;
    quint64 scoped = 0;
};

// Every file system access of ABI 1 (bits 0 to 12), then ABI 2's REFER, 3's TRUNCATE, 5's IOCTL_DEV.
quint64 fileSystemAccess(int abi)
{
    quint64 access = (quint64(1) << 13) - 1;
    if (abi >= 2)
        access |= quint64(1) << 13;
    if (abi >= 3)
        access |= quint64(1) << 14;
    if (abi >= 5)
        access |= quint64(1) << 15;
    return access;
}

// A Landlock ruleset that handles fileSystem (and grants none of it but by its rules), and every network
// access and scope of the ABI: no TCP port bound or connected, no abstract socket, no signal to a
// process outside the domain.
Descriptor landlockRuleset(int abi, quint64 fileSystem)
{
    LandlockRuleset ruleset;
    ruleset.handledAccessFs = fileSystem;
    size_t size = sizeof ruleset.handledAccessFs;
    if (abi >= 4) {
        ruleset.handledAccessNet = 0x3;
        size += sizeof ruleset.handledAccessNet;
    }
    if (abi >= 6) {
        ruleset.scoped = 0x3;
        size += sizeof ruleset.scoped;
    }
    return Descriptor(int(::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0)));
}

// No file opened, and the rest of landlockRuleset().
bool restrictFileSystem(int abi)
{
    const Descriptor rules = landlockRuleset(abi, fileSystemAccess(abi));
    return rules.isOpen() && ::syscall(SYS_landlock_restrict_self, rules.get(), 0) == 0;
}

// The decoder process's wall around the file system: reading stays (its children open the pictures),
// nothing else but writing /dev/null; and the rest of landlockRuleset(), signals to its children aside.
bool restrictDecoderFileSystem(int abi)
{
    constexpr quint64 writeFile = quint64(1) << 1;
    constexpr quint64 readFile = quint64(1) << 2;
    constexpr quint64 readDir = quint64(1) << 3;
    const Descriptor rules = landlockRuleset(abi, fileSystemAccess(abi) & ~(readFile | readDir));
    const Descriptor nothing(::open("/dev/null", O_PATH | O_CLOEXEC));
    if (!rules.isOpen() || !nothing.isOpen())
        return false;
    landlock_path_beneath_attr writable{writeFile, nothing.get()};
    return ::syscall(SYS_landlock_add_rule, rules.get(), LANDLOCK_RULE_PATH_BENEATH, &writable, 0) == 0 &&
           ::syscall(SYS_landlock_restrict_self, rules.get(), 0) == 0;
}

// None of the user's capabilities (all of root's, on a root desktop): none held, none ambient, and none
// left in the bounding set where the process may empty it. False, with errno, where they stay.
bool dropCapabilities()
{
    // The kernel's capabilities are those that it reads; a drop without the right to drop (CAP_SETPCAP)
    // fails with EPERM for any number, past the last one too. Where it fails, no capability is held and no
    // new privileges come, so none can be gained.
    for (unsigned long capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability)
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

// The calls that decoding needs: reading and writing the descriptors held, memory, time, signals to
// itself, and the end. No thread and no process: clone, clone3, fork and vfork stop the child.
bool allowDecoding(scmp_filter_ctx filter)
{
    const int plain[] = {
        SCMP_SYS(read),
        SCMP_SYS(readv),
        SCMP_SYS(pread64),
        SCMP_SYS(write),
        SCMP_SYS(writev),
        SCMP_SYS(pwrite64),
        SCMP_SYS(lseek),
        SCMP_SYS(close),
        SCMP_SYS(fstat),
        SCMP_SYS(mmap),
        SCMP_SYS(munmap),
        SCMP_SYS(mremap),
        SCMP_SYS(mprotect),
        SCMP_SYS(brk),
        SCMP_SYS(madvise),
        SCMP_SYS(futex),
        SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_nanosleep),
        SCMP_SYS(nanosleep),
        SCMP_SYS(gettimeofday),
        SCMP_SYS(getpid),
        SCMP_SYS(gettid),
        SCMP_SYS(getuid),
        SCMP_SYS(geteuid),
        SCMP_SYS(getgid),
        SCMP_SYS(getegid),
        SCMP_SYS(getrandom),
        SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity),
        SCMP_SYS(set_robust_list),
        SCMP_SYS(rseq),
        SCMP_SYS(rt_sigreturn),
        SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigaction),
        SCMP_SYS(sigaltstack),
        SCMP_SYS(getrlimit),
        SCMP_SYS(exit),
        SCMP_SYS(exit_group),
        SCMP_SYS(membarrier),
        SCMP_SYS(sysinfo),
    };
    for (const int call : plain) {
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
#if SANITIZED
    // The sanitizers' run-time tries whether memory can be read by writing it into a pipe of its own.
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 0) != 0)
        return false;
#endif
    const auto is = [](unsigned argument, scmp_datum_t value) {
        return scmp_arg_cmp{argument, SCMP_CMP_EQ, value, 0};
    };
    const auto has = [](unsigned argument, scmp_datum_t bits) {
        return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, bits, bits};
    };
    const auto allowIf = [filter](int call, std::initializer_list<scmp_arg_cmp> conditions) {
        return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, unsigned(conditions.size()),
                                      std::data(conditions)) == 0;
    };
    return
        // fstat and stat of an open descriptor, not of a path.
        allowIf(SCMP_SYS(newfstatat), {has(3, AT_EMPTY_PATH)}) &&
        allowIf(SCMP_SYS(statx), {has(2, AT_EMPTY_PATH)}) &&
        // A descriptor's flags may be read and set, but no descriptor made.
        allowIf(SCMP_SYS(fcntl), {is(1, F_GETFD)}) && allowIf(SCMP_SYS(fcntl), {is(1, F_SETFD)}) &&
        allowIf(SCMP_SYS(fcntl), {is(1, F_GETFL)}) && allowIf(SCMP_SYS(fcntl), {is(1, F_SETFL)}) &&
        // Its own limits read, and its address space and processor time widened, up to the hard limits
        // that its parent set (BoundedChild::Widen), with its alarm.
        allowIf(SCMP_SYS(prlimit64), {is(0, 0), is(2, 0)}) &&
        allowIf(SCMP_SYS(prlimit64), {is(0, 0), is(1, RLIMIT_AS)}) &&
        allowIf(SCMP_SYS(prlimit64), {is(0, 0), is(1, RLIMIT_CPU)}) &&
        allowIf(SCMP_SYS(setitimer), {is(0, ITIMER_REAL)}) &&
        // abort() signals this process only, and with SIGABRT only: SIGSYS is the kernel's to send.
        allowIf(SCMP_SYS(tgkill), {is(0, scmp_datum_t(::getpid())), is(2, SIGABRT)}) &&
        // Whether the standard error is a terminal: no.
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 0) == 0;
}

} // namespace

Confinement Confinement::probe()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? Confinement(int(abi), 0) : Confinement(0, errno);
}

Confinement::Confinement(int landlockAbi, int landlockError)
    : m_landlockAbi(std::max(landlockAbi, 0))
{
    if (m_landlockAbi > 0)
        return;
    m_landlockMissing = landlockError == ENOSYS       ? u"the kernel has no Landlock"_s
                        : landlockError == EOPNOTSUPP ? u"Landlock is off in this kernel"_s
                                                      : QString::fromLocal8Bit(std::strerror(landlockError));
    qCInfo(lcPlatform,
           "A decoding child is confined without Landlock (%s): its seccomp allowlist alone "
           "keeps it from opening files.",
           qPrintable(m_landlockMissing));
}

bool Confinement::apply(int answerFd, QString *errorString) const
{
    if (!dropCapabilities() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fail(errorString, u"The picture's decoder cannot be confined: %1."_s.arg(
                                     QString::fromLocal8Bit(std::strerror(errno))));
    // The seccomp allowlist below is what keeps the child in; Landlock, where the kernel has it, is a
    // second wall around the file system.
    if (m_landlockAbi > 0 && !restrictFileSystem(m_landlockAbi))
        qCInfo(lcPlatform, "Landlock refused to confine a decoding child: %s.", std::strerror(errno));

    s_forbiddenCallFd = answerFd;
    struct sigaction action = {};
    action.sa_sigaction = onForbiddenCall;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        return fail(errorString, u"The picture's decoder cannot be confined: %1."_s.arg(
                                     QString::fromLocal8Bit(std::strerror(errno))));

    if (m_filter.empty())
        return fail(errorString, m_filterError.isEmpty() ? u"The picture's decoder cannot be confined: its "
                                                           u"seccomp filter was not made."_s
                                                         : m_filterError);
    const sock_fprog program{quint16(m_filter.size()), const_cast<sock_filter *>(m_filter.data())};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
        return fail(errorString, u"The picture's decoder cannot be confined: the kernel refused its seccomp "
                                 u"filter (%1)."_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

void Confinement::prepare()
{
    const auto refused = [this](int error) {
        m_filter.clear();
        m_filterError =
            u"The picture's decoder cannot be confined: its seccomp filter cannot be made (%1)."_s.arg(
                QString::fromLocal8Bit(std::strerror(error)));
    };
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
    if (!filter || !allowDecoding(filter)) {
        seccomp_release(filter);
        return refused(EINVAL);
    }
    // libseccomp writes the program it would load into a descriptor: a file in memory, read back whole.
    const Descriptor program(int(::memfd_create("quorvane-seccomp", MFD_CLOEXEC)));
    const int exported = program.isOpen() ? seccomp_export_bpf(filter, program.get()) : -errno;
    seccomp_release(filter);
    const off_t size = exported == 0 ? ::lseek(program.get(), 0, SEEK_END) : -1;
    if (exported != 0 || size <= 0 || size % off_t(sizeof(sock_filter)) != 0 ||
        size / off_t(sizeof(sock_filter)) > BPF_MAXINSNS)
        return refused(exported != 0 ? -exported : EINVAL);
    m_filter.resize(size_t(size) / sizeof(sock_filter));
    if (::pread(program.get(), m_filter.data(), size_t(size), 0) != ssize_t(size))
        return refused(EIO);
    m_filterError.clear();
}

bool Confinement::applyToDecoderProcess(QString *errorString) const
{
    const auto refused = [errorString](const char *what, int error) {
        return fail(errorString,
                    u"The picture decoder process cannot be confined: %1 (%2)."_s.arg(
                        QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(error))));
    };
    if (!dropCapabilities() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return refused("its capabilities", errno);
    if (m_landlockAbi > 0 && !restrictDecoderFileSystem(m_landlockAbi))
        return refused("Landlock", errno);
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return refused("seccomp", ENOMEM);
    const int refusedCalls[] = {
        SCMP_SYS(execve), SCMP_SYS(execveat),         SCMP_SYS(socket),           SCMP_SYS(connect),
        SCMP_SYS(bind),   SCMP_SYS(listen),           SCMP_SYS(accept),           SCMP_SYS(accept4),
        SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)};
    int error = 0;
    for (const int call : refusedCalls) {
        if (error == 0)
            error = -seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
    }
    if (error == 0)
        error = -seccomp_load(filter);
    seccomp_release(filter);
    return error == 0 || refused("seccomp", error);
}

QString Confinement::callName(int number)
{
    char *name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
    const QString text = name ? QString::fromLatin1(name) : u"number %1"_s.arg(number);
    std::free(name);
    return text;
}
