// daloro-backend-emulator: the local product backend for scripts/run and manual testing.
#include "backend/BackendEmulator.h"
#include "common/LocalPorts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daloro-backend-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the product backend (127.0.0.1, plain HTTP)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("N"), QString::number(daloro::emu::kBackendPort));
    const QCommandLineOption webSocketOption(
        QStringLiteral("websocket-url"),
        QStringLiteral("WebSocket address of the speech emulator, put into grants."), QStringLiteral("URL"),
        daloro::emu::localSpeechUrl().toString());
    const QCommandLineOption secretOption(
        QStringLiteral("jwt-secret"), QStringLiteral("Secret shared with the auth and speech emulators."),
        QStringLiteral("S"), QString::fromLatin1(daloro::emu::kDefaultJwtSecret));
    parser.addOptions({portOption, webSocketOption, secretOption});
    parser.process(app);

    QTextStream err(stderr);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "invalid --port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    const QUrl webSocketUrl(parser.value(webSocketOption), QUrl::StrictMode);
    if (!webSocketUrl.isValid() || webSocketUrl.isRelative()) {
        err << "invalid --websocket-url" << Qt::endl;
        return 2;
    }

    daloro::emu::BackendEmulator emulator(parser.value(secretOption).toUtf8());
    emulator.setWebSocketUrl(webSocketUrl);
    if (!emulator.listen(quint16(port))) {
        err << "cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "backend emulator listening on " << emulator.baseUrl().toString() << Qt::endl;
    return app.exec();
}
