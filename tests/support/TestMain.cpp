#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <gmock/gmock.h>
#if DALORO_TEST_GUI
#include <QApplication>
#include <QStyleHints>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' defaults for every test program (ASAN_OPTIONS adds to them and may override them).
// AddressSanitizer follows __tls_get_addr to find each thread's dynamically allocated TLS blocks for
// the leak check, and guesses a block's bounds from the 16 bytes before it whenever the block starts
// 16 bytes past a 4 KiB boundary (a layout of an old glibc). glibc 2.36 allocates such blocks with
// malloc, so one in 256 of them starts there by chance, and the "bounds" read are the allocator's
// own header: the leak check then scans a wild range and its tracer dies ("Tracer caught signal 11"),
// after a test passed. LLVM's block, allocated when Mesa's llvmpipe first compiles a shader in the
// window tests, is one. The leak check loses nothing without the guess: it takes every allocation
// the dynamic linker made (those TLS blocks among them) as reachable and scans it.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

// Every test executable runs inside a Qt application object so that event loops, timers, sockets
// and QSettings behave as in the program. Tests stay on the offscreen platform, except those built
// for X11 when scripts/test gives them its X server.
int main(int argc, char **argv)
{
#if DALORO_TEST_X11
    // Tests of what needs a real X server run on the private one scripts/test starts; its display
    // is handed to them alone, so that every other test stays offscreen.
    // Listing the cases (ctest's discovery) needs no display.
    const bool listing = std::any_of(
        argv, argv + argc, [](const char *arg) { return std::strcmp(arg, "--gtest_list_tests") == 0; });
    if (const QByteArray display = qgetenv("DALORO_TEST_X11_DISPLAY"); !display.isEmpty() && !listing) {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvane.co"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    int status = 0;
    {
#if DALORO_TEST_GUI
        QApplication app(argc, argv);
        // A text field's caret stays lit instead of blinking: a blink is a frame drawn every half
        // second by itself, which a loaded machine draws too slowly for a window ever to look
        // settled (Shots.h), and a shot would catch the caret lit or not by chance.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
#else
        QCoreApplication app(argc, argv);
#endif
        ::testing::InitGoogleMock(&argc, argv);
        status = RUN_ALL_TESTS();
        // Objects a test let go of with deleteLater after its last event loop (sockets, network
        // managers with their threads) go now, while the application still exists, not never.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs here, with the application gone and its threads finished, rather than
    // from exit(), where static destructors and the libraries' exit handlers have already let go
    // of what they hold. What statics still hold is reachable, as it is at exit; the check at exit
    // then does not run again, and a leak it reports still fails the program.
    __lsan_do_leak_check();
#endif
    return status;
}
