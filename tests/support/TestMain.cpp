#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <gmock/gmock.h>
#if DALORO_TEST_GUI
#include <QApplication>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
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
    // The leak check runs here, with the application gone and the threads left idle, rather than
    // from exit(): there, static destructors and the libraries' exit handlers may end threads while
    // the checker stops the world, and its tracer has crashed (signal 11) at that point after a
    // screenshot test had passed. What statics still hold is reachable, as it is at exit; the
    // check at exit then does not run again.
    __lsan_do_leak_check();
#endif
    return status;
}
