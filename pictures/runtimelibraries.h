#pragma once

#include <QString>
#include <seccomp.h>

// libseccomp, loaded when first asked for instead of with the program: the clock itself does not
// confine, and a library fewer to load shortens its every start. The decoder process asks before it
// forks a decoding child, which, confined, could open no library. The table is loaded once, on the first
// call, from any thread, and stays. Where the library or one of its functions is missing, isLoaded() is
// false and error() says why; the functions are then null.

struct SeccompFunctions
{
    decltype(&seccomp_init) init = nullptr;
    decltype(&seccomp_release) release = nullptr;
    decltype(&seccomp_rule_add) ruleAdd = nullptr;
    decltype(&seccomp_rule_add_array) ruleAddArray = nullptr;
    decltype(&seccomp_export_bpf) exportBpf = nullptr;
    decltype(&seccomp_syscall_resolve_num_arch) syscallResolveNumArch = nullptr;

    bool isLoaded() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    static const SeccompFunctions &get();

private:
    QString m_error;
};
