#pragma once

namespace daloro {

// Makes this process undumpable, as password managers do: a crash writes no core file (which would
// hold the sign-in's passwords and tokens, also after a sign-out), and other processes of the same
// user cannot attach a debugger to it or read its memory through /proc. It holds for every thread,
// for the life of the process. The program calls this at its start before it reads anything
// secret, once it has what the desktop's settings portal must answer first (the portal refuses an
// undumpable caller); the tests never do in their own process.
// Returns whether the process is undumpable now (a failure is logged once).
bool forbidCoreDumps();

} // namespace daloro
