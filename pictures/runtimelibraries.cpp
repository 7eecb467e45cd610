#include "runtimelibraries.h"

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// A library opened by its name as it was linked, searched for as the program's own libraries are, and
// never closed: its functions are used until the process ends.
class OpenedLibrary
{
public:
    // RTLD_NOW resolves the library's own undefined functions here, so a missing one fails the
    // open, not a later call. Only the pointer soname is kept, so the string must outlive this
    // object.
    explicit OpenedLibrary(const char *soname)
        : m_soname(soname),
          m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle)
            m_error = QString::fromLocal8Bit(::dlerror());
    }

    // Sets function to the library's function of that name; false, with the reason kept, where it has none.
    template <typename Function> bool find(Function &function, const char *name)
    {
        if (!m_handle)
            return false;
        // The cast takes its type from the table's member and nothing checks it against the
        // symbol, so member and name must be paired correctly by the caller.
        function = reinterpret_cast<Function>(::dlsym(m_handle, name));
        if (!function && m_error.isEmpty())
            m_error = u"%1 has no %2"_s.arg(QLatin1StringView(m_soname), QLatin1StringView(name));
        return function != nullptr;
    }

    QString error() const { return m_error; }

private:
    const char *const m_soname;
    void *const m_handle;
    QString m_error;
};

} // namespace

const SeccompFunctions &SeccompFunctions::get()
{
    static const SeccompFunctions functions = [] {
        SeccompFunctions loaded;
        OpenedLibrary seccomp(QUORVANE_LIBSECCOMP);
        const bool found = seccomp.find(loaded.init, "seccomp_init") &&
                           seccomp.find(loaded.release, "seccomp_release") &&
                           seccomp.find(loaded.ruleAdd, "seccomp_rule_add") &&
                           seccomp.find(loaded.ruleAddArray, "seccomp_rule_add_array") &&
                           seccomp.find(loaded.exportBpf, "seccomp_export_bpf") &&
                           seccomp.find(loaded.syscallResolveNumArch, "seccomp_syscall_resolve_num_arch");
        if (!found) {
            const QString error = seccomp.error();
            // Resets the table first, as above, so that the reason survives.
            loaded = SeccompFunctions();
            loaded.m_error = error;
        }
        return loaded;
    }();
    return functions;
}
