#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

// The helpers of the first-steps tests take "--uid N" first when the test runs as root: root opens
// every /proc/PID/root, so the caller and the portal stand-in must both be the same unprivileged
// user for the stand-in's check to mean what the real portal's does. Each drops to that user before
// anything else (rather than the test dropping it before exec, so that the build tree need not be
// reachable by that user). A change of user makes a process undumpable; an exec would make it
// dumpable again, as the program is after its exec, so this does the same. Ends the process with
// status 3 when the user cannot be taken. Returns the index of the first argument after the option.
inline int dropToUserFromArguments(int argc, char **argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--uid") != 0)
        return 1;
    const auto id = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0 || getuid() != id ||
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) {
        std::perror("cannot take the unprivileged user");
        std::_Exit(3);
    }
    return 3;
}
