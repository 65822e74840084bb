#pragma once

#include "platform/PortalColorScheme.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>

namespace daloro {

// The program's start up to the point where it may read something secret, in its order: main takes
// these steps before it opens the settings file (and reads the keyring after that), and the tests
// of that order take the same.
//
// 1. The desktop's colour scheme is read from the settings portal, waiting at most `portalBound`.
// 2. The process becomes undumpable (forbidCoreDumps): no core file, no debugger, no other process
//    of the user reading its memory.
//
// The order is forced by the portal: xdg-desktop-portal (1.16, for one) opens /proc/PID/root of a
// caller to tell whether it runs in a sandbox, refuses the call when it cannot, and cannot for an
// undumpable process, whose /proc files belong to root. What it learnt of a caller it keeps for that
// bus connection, so later calls on the shared session connection pass as well; its change signals
// need no such check. Until step 2 the process holds nothing secret: its command line (a link's
// one-time code, of no use without the verifier kept in the keyring, and readable by every process
// from /proc anyway) and environment, the display connection, the build's configuration and the
// single-instance socket; no settings and no keyring.
// The wait is the one bounded wait of the start, so that a slow or missing portal cannot hold the
// first window: past the bound the start goes on with no preference, and the views follow the
// palette until the portal's first change.
struct FirstSteps
{
    static constexpr std::chrono::milliseconds kPortalBound{250};

    // Follows the desktop's scheme from the value read on.
    std::unique_ptr<PortalColorScheme> colorScheme;
    // Whether the process is undumpable now (a failure is logged).
    bool undumpable = false;
};

// Main thread, once.
[[nodiscard]] FirstSteps takeFirstSteps(const QDBusConnection &bus,
                                        std::chrono::milliseconds portalBound = FirstSteps::kPortalBound);

} // namespace daloro
