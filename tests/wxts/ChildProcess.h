// Test helpers for settings shared between processes: a function run in a
// forked child, whose result is its exit status, and the rights a child may
// give up for itself.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace amtest
{

// Status of a child that could not run its test (the case is skipped).
constexpr int kChildSkipped = 77;

// Starts body() in a child process, which ends with its result as exit status
// without running the test program's exit handlers.
template <typename Body> pid_t StartChild(Body body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return pid;
}

// The exit status of a started child; -1 when it did not end normally.
inline int WaitChild(pid_t pid)
{
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

template <typename Body> int RunInChild(Body body)
{
    return WaitChild(StartChild(body));
}

// Returns status from a child after telling why on its error stream.
inline int ChildFails(int status, const char* why)
{
    std::fprintf(stderr, "child process: %s\n", why);
    return status;
}

// Takes away the super-user's right to ignore file permissions, for the
// calling process only (call it in a child); harmless for other users.
inline bool DropPermissionOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace amtest
