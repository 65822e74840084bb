#include <QCoreApplication>
#include <gmock/gmock.h>
#if DALORO_TEST_GUI
#include <QApplication>
#endif

// Every test executable runs inside a Qt application object so that event loops, timers, sockets
// and QSettings behave as in the program. Tests never leave the offscreen platform.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvane.co"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
#if DALORO_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Objects a test let go of with deleteLater after its last event loop (sockets, network
    // managers with their threads) go now, while the application still exists, not never.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
