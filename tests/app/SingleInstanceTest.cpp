#include "app/SingleInstance.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <future>

namespace daloro::test {
namespace {

using Claim = SingleInstance::Claim;

// The running instance in a private folder, with later processes played by other objects (on
// another thread where they wait for it, as a second process would).
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(first.claim(), Claim::first);
        received = std::make_unique<QSignalSpy>(&first, &SingleInstance::urlReceived);
    }

    // A later process started with `link`: blocks on its own thread while this one serves it.
    Claim later(const std::optional<QString> &link)
    {
        const QString folder = directory;
        auto claim = std::async(std::launch::async, [folder, link] {
            SingleInstance second(folder, std::make_shared<FakeClock>());
            return second.claim(link);
        });
        EXPECT_TRUE(
            waitUntil([&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return claim.get();
    }

    // Sends raw bytes as a client would and waits until the instance has closed the connection.
    void send(const QByteArray &bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(bytes);
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }

    TempHome home;
    QString directory = home.filePath(QStringLiteral("runtime"));
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    SingleInstance first{directory, clock};
    std::unique_ptr<QSignalSpy> received;
};

TEST_F(SingleInstanceTest, ALaterProcessHandsItsLinkToTheRunningOne)
{
    const QString link = QStringLiteral("daloro://auth-callback?code=4f2a#access_token=x");
    EXPECT_EQ(later(link), Claim::forwarded);
    ASSERT_TRUE(waitUntil([&] { return received->size() == 1; }));
    EXPECT_EQ(received->at(0).at(0).toUrl(), QUrl(link));

    // Without a link it asks the running one to come to the front, and hands over no link.
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    EXPECT_EQ(later(std::nullopt), Claim::forwarded);
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(received->size(), 1);

    // The folder and the socket are the user's alone.
    EXPECT_EQ(QFile::permissions(directory) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

// Only "daloro:" links, whole, within the bound and in UTF-8 are taken; each of the others is
// logged without its text and dropped, and the instance keeps serving.
TEST_F(SingleInstanceTest, EverythingButADaloroLinkIsDropped)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        const char *logged;
    } cases[] = {
        {"another scheme", "https://example.com/?daloro://x\n", "not a daloro: link"},
        {"the scheme in capitals", "DALORO://auth-callback?code=1\n", "not a daloro: link"},
        {"not a link", "daloro://[::1/auth-callback\n", "not a daloro: link"},
        {"not UTF-8", "daloro://auth-callback?code=\xff\xfe\n", "not a daloro: link"},
        {"over the bound", "daloro://auth-callback?code=" + QByteArray(SingleInstance::kMaxMessageBytes, 'a'),
         "more than 8192 bytes"},
        {"over the bound, line feed after it",
         "daloro://auth-callback?code=" + QByteArray(SingleInstance::kMaxMessageBytes, 'a') + "\n",
         "more than 8192 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        send(c.bytes);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("code="))) << "the message itself stays out of the log";
        EXPECT_EQ(received->size(), 0);
    }
    // One link per connection: what follows the first line is ignored.
    send("daloro://auth-callback?code=1\ndaloro://auth-callback?code=2\n");
    ASSERT_TRUE(waitUntil([&] { return received->size() == 1; }));
    EXPECT_EQ(received->at(0).at(0).toUrl(), QUrl(QStringLiteral("daloro://auth-callback?code=1")));
}

// A client that connects and sends nothing is dropped after the time-out on the injected clock.
TEST_F(SingleInstanceTest, ASilentConnectionIsDroppedAtItsDeadline)
{
    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write("daloro://auth-callback");
    ASSERT_TRUE(waitUntil([&] { return first.clients() == 1; }));
    clock->advance(SingleInstance::kClientTimeout - std::chrono::milliseconds(1));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(socket.state(), QLocalSocket::ConnectedState);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received->size(), 0);
    EXPECT_TRUE(waitUntil([&] { return first.clients() == 0; })) << "the dropped connection is let go";
}

// A later process whose link the running one does not read in time (it is busy: here its thread
// does not get to its event loop) hears that the link may still arrive, and the running one takes
// it once it gets to it.
TEST_F(SingleInstanceTest, ALinkToABusyInstanceMayStillArriveAndDoesWhenItResumes)
{
    const QString link = QStringLiteral("daloro://auth-callback?code=busy");
    const QString folder = directory;
    auto claim = std::async(std::launch::async, [folder, link] {
        SingleInstance second(folder, std::make_shared<FakeClock>());
        second.setForwardTimeout(std::chrono::milliseconds(200));
        return second.claim(link);
    });
    // This thread, the running instance's, stays busy until the later process has given up waiting.
    EXPECT_EQ(claim.get(), Claim::unanswered);
    EXPECT_EQ(received->size(), 0);
    ASSERT_TRUE(waitUntil([&] { return received->size() == 1; }));
    EXPECT_EQ(received->at(0).at(0).toUrl(), QUrl(link));
}

// A runtime folder that cannot be used (here a link, as one of another user's would be refused)
// does not leave the program running without a lock: a private folder in the data home holds it,
// so a second process still finds the first and hands it its link.
TEST(SingleInstanceSafety, AnUnusableRuntimeFolderFallsBackToAPrivateOneAndNeverRunsTwice)
{
    TempHome home;
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QFile::link(elsewhere, runtime));
    const QString fallback = home.filePath(QStringLiteral("data/Daloro/instance"));

    SingleInstance first(runtime, std::make_shared<FakeClock>(), fallback);
    ASSERT_EQ(first.claim(), Claim::first);
    EXPECT_TRUE(first.socketPath().startsWith(fallback));
    EXPECT_EQ(QFile::permissions(fallback) & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther), 0);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    QSignalSpy received(&first, &SingleInstance::urlReceived);

    const QString link = QStringLiteral("daloro://auth-callback?code=fallback");
    auto claim = std::async(std::launch::async, [runtime, fallback, link] {
        SingleInstance second(runtime, std::make_shared<FakeClock>(), fallback);
        return second.claim(link);
    });
    ASSERT_TRUE(
        waitUntil([&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(claim.get(), Claim::forwarded);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
}

// A folder or a socket path that is a symbolic link is refused: the program then runs alone.
TEST(SingleInstanceSafety, LinksInPlaceOfTheFolderOrTheSocketAreRefused)
{
    TempHome home;
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));

    const QString linkedFolder = home.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere, linkedFolder));
    // Refused, and so is a fallback folder that is a link too.
    SingleInstance viaLink(linkedFolder, std::make_shared<FakeClock>(), linkedFolder);
    EXPECT_EQ(viaLink.claim(), Claim::alone);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    const QString folder = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkdir(folder));
    SingleInstance instance(folder, std::make_shared<FakeClock>(), home.filePath(QStringLiteral("fallback")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere/socket")), instance.socketPath()));
    EXPECT_EQ(instance.claim(), Claim::alone);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("elsewhere/socket"))));
}

// The program itself, twice, as the desktop starts it: in a private home and runtime folder, on
// the offscreen platform. The first runs; the second, started with a sign-in link, hands the link
// over and ends at once; the first says it took the link and then ends on a termination request.
TEST(SingleInstanceProgram, ASecondProcessHandsItsLinkToTheRunningOne)
{
    TempHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, folder] :
         {std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
          std::pair{"XDG_CONFIG_HOME", "home/.config"}, std::pair{"XDG_DATA_HOME", "home/.local/share"}}) {
        ASSERT_TRUE(QDir().mkpath(home.filePath(QLatin1String(folder))));
        environment.insert(QLatin1String(name), home.filePath(QLatin1String(folder)));
    }
    ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    QByteArray firstLog;
    // Upper bounds only: a sanitised start on a loaded machine takes seconds.
    const auto firstLogged = [&](const char *line) {
        return waitUntil(
            [&] {
                firstLog += first.readAllStandardError();
                return firstLog.contains(line);
            },
            std::chrono::seconds(60));
    };
    first.start(QStringLiteral(DALORO_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(firstLogged(" running: backend ")) << firstLog.toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(DALORO_PROGRAM), {QStringLiteral("daloro://auth-callback?code=abc")});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
        << "the second process did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(firstLogged("sign-in link opened without a pending email sign-in")) << firstLog.toStdString();

    first.terminate();
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
        << "the first process did not end on SIGTERM";
    firstLog += first.readAllStandardError();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << firstLog.toStdString();
    EXPECT_EQ(first.exitCode(), 0) << firstLog.toStdString();
}

} // namespace
} // namespace daloro::test
