#pragma once

namespace daloro {

// Makes this process undumpable, as password managers do: a crash writes no core file (which would
// hold the sign-in's passwords and tokens, also after a sign-out), and other processes of the same
// user cannot attach a debugger to it or read its memory through /proc. It holds for every thread,
// for the life of the process. The program calls this first thing in main; the tests never do.
// Returns whether the process is undumpable now (a failure is logged once).
bool forbidCoreDumps();

} // namespace daloro
