#pragma once

class QUrl;

namespace daloro {

// Opens a link with the desktop's handler for it (the default browser for web pages), through
// QDesktopServices. The program gives it to the code that opens pages (the sign-in store's Google
// sign-in); the model libraries only take a function, so they need no Qt Gui. Main thread only.
struct DesktopUrlOpener
{
    // Whether the desktop took the link.
    bool operator()(const QUrl &url) const;
};

} // namespace daloro
