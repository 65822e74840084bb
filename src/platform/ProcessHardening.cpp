#include "platform/ProcessHardening.h"

#include "core/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>

namespace daloro {

bool forbidCoreDumps()
{
    // Rather than a core-size limit of zero: the kernel does not hold a core handed to a collector
    // program (systemd-coredump) to that limit, and the limit does nothing against a debugger.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        qCWarning(Log::account).noquote()
            << "could not keep this process out of core files:" << std::strerror(errno);
        return false;
    }
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace daloro
