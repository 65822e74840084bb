#pragma once

namespace daloro {

// Makes this process undumpable, as password managers do: a crash writes no core file (which would
// hold the sign-in's passwords and tokens, also after a sign-out), and other processes of the same
// user cannot attach a debugger to it or read its memory through /proc. It holds for every thread,
// for the life of the process. The program calls this in its first steps, before it reads anything
// secret (FirstSteps, which says why not sooner); the tests never do in their own process.
// Returns whether the process is undumpable now (a failure is logged once).
bool forbidCoreDumps();

} // namespace daloro
