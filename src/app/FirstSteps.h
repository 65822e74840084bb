#pragma once

#include "core/Clock.h"
#include "platform/ColorSchemeHelper.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>

namespace daloro {

class AppSettings;

// The program's start up to the point where it may read something secret, in its order: main takes
// these steps once it is the one running instance (an instance that hands over to the running one
// takes none) and before it opens the settings file (and reads the keyring after that).
//
// 1. The helper that reads the desktop's colour scheme from the settings portal is started
//    (ColorSchemeHelper); nothing waits for it here.
// 2. The process becomes undumpable (forbidCoreDumps): no core file, no debugger, no other process
//    of the user reading its memory.
//
// The portal refuses an undumpable caller, whenever its answer comes (xdg-desktop-portal opens the
// caller's /proc/PID/root when it answers, and only root may open an undumpable process's), and a
// portal started by the first read, or started again, answers seconds later. So this process never
// reads the portal: the helper, a process of its own that is dumpable and holds nothing secret, reads
// and follows it for as long as the program runs. It is started before step 2 so that nothing
// secret is open yet at its first start; a helper that ends is started again later, which is as
// safe (the spawn shares nothing the helper could read once its exec has replaced it, and hands it
// no descriptor but its pipes and standard error).
struct FirstSteps
{
    // The longest the first window waits for the portal's first answer, from step 1. It does not
    // wait at all where no portal can answer (none on the bus and none the bus can start); past the
    // bound it opens in the scheme last seen, and turns as soon as the answer comes.
    static constexpr std::chrono::milliseconds kPortalBound{250};

    // The desktop's scheme as the helper says it.
    std::unique_ptr<ColorSchemeHelper> colorScheme;
    // Whether the process is undumpable now (a failure is logged).
    bool undumpable = false;
};

// Main thread, once.
[[nodiscard]] FirstSteps
takeFirstSteps(const QDBusConnection &bus, std::shared_ptr<const Clock> clock,
               ColorSchemeHelper::Launch helper = ColorSchemeHelper::besideThisProgram());

// Once the settings are open: the scheme the portal said at the last run is the scheme until it
// answers in this one, and every scheme it says from now on is kept there for the next start, the
// one it said already (before the settings could be connected) at once.
void keepColorSchemeIn(ColorSchemeHelper &scheme, AppSettings &settings);

} // namespace daloro
