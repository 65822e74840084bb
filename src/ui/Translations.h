#pragma once

namespace daloro {

// Installs the program's own translation into the running application: the English plural forms
// of its "%n" texts ("1 sample", "2 samples"), whatever the interface language (every text's source
// is English). Call once, after the application object exists. Main thread.
void installTranslations();

} // namespace daloro
