// daloro-backend-emulator: the local product backend for scripts/run and manual testing.
#include "backend/BackendControl.h"
#include "backend/BackendEmulator.h"
#include "common/LocalPorts.h"
#include "core/SafeFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <memory>

// Checks the arguments, starts the emulator, then optionally the remote control, and runs the
// event loop. Returns 2 for a port or URL it cannot use and 1 when listening or writing the
// control file fails; otherwise the result is that of the event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daloro-backend-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the product backend (127.0.0.1, plain HTTP)."));
    parser.addHelpOption();
    // The port, URL and secret options have default values, so value() can be read below without
    // asking whether they were given.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("N"), QString::number(daloro::emu::kBackendPort));
    const QCommandLineOption webSocketOption(
        QStringLiteral("websocket-url"),
        QStringLiteral("WebSocket address of the speech emulator, put into grants."), QStringLiteral("URL"),
        daloro::emu::localSpeechUrl().toString());
    const QCommandLineOption secretOption(
        QStringLiteral("jwt-secret"), QStringLiteral("Secret shared with the auth and speech emulators."),
        QStringLiteral("S"), QString::fromLatin1(daloro::emu::kDefaultJwtSecret));
    // This option and the profile name have no default; isSet() decides below whether their
    // feature is used at all.
    const QCommandLineOption controlOption(
        QStringLiteral("control-file"),
        QStringLiteral("Open the remote control on a free port of 127.0.0.1 and write its address and "
                       "token to FILE (mode 0600), for scripts/emulator-control."),
        QStringLiteral("FILE"));
    const QCommandLineOption nameOption(
        QStringLiteral("profile-name"),
        QStringLiteral("Serve a profile with this name (the user's name in the application) to every user."),
        QStringLiteral("NAME"));
    parser.addOptions({portOption, webSocketOption, secretOption, controlOption, nameOption});
    // Ends the process itself on --help or an unknown option, so the code below sees only
    // arguments that parsed.
    parser.process(app);

    QTextStream err(stderr);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The upper limit has to be tested before the cast to quint16 below: 70000 parses as an
    // unsigned int, but the cast would turn it into 4464.
    if (!portOk || port > 65535) {
        err << "invalid --port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    const QUrl webSocketUrl(parser.value(webSocketOption), QUrl::StrictMode);
    // A relative URL has no scheme and so does not say how to connect, even if it is otherwise
    // valid.
    if (!webSocketUrl.isValid() || webSocketUrl.isRelative()) {
        err << "invalid --websocket-url" << Qt::endl;
        return 2;
    }

    daloro::emu::BackendEmulator emulator(parser.value(secretOption).toUtf8());
    emulator.setWebSocketUrl(webSocketUrl);
    if (parser.isSet(nameOption)) {
        // This is a copy, so the new profile takes effect only through setAccount below. Changing
        // the copy keeps the account's other fields as they were.
        auto account = emulator.account();
        account.profile = QJsonObject{{QStringLiteral("name"), parser.value(nameOption)},
                                      {QStringLiteral("name_variants"), QJsonArray()},
                                      {QStringLiteral("about"), QString()},
                                      {QStringLiteral("use_case"), QStringLiteral("work")},
                                      {QStringLiteral("work_field"), QStringLiteral("engineering")},
                                      {QStringLiteral("referral_source"), QString()},
                                      {QStringLiteral("region"), QString()}};
        emulator.setAccount(account);
    }
    if (!emulator.listen(quint16(port))) {
        err << "cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    // Declared outside the block so that the control lives as long as the event loop. Being
    // declared after the emulator, it is also destroyed before it.
    std::unique_ptr<daloro::emu::BackendControl> control;
    if (parser.isSet(controlOption)) {
        const QByteArray token = daloro::emu::BackendControl::makeToken();
        control = std::make_unique<daloro::emu::BackendControl>(emulator, token);
        // Has to come before the file is written, because the port that goes into the file is read
        // from the listening control.
        if (!control->listen()) {
            err << "cannot open the control on 127.0.0.1" << Qt::endl;
            return 1;
        }
        const QString file = parser.value(controlOption);
        // Two lines, "url=" and "token=", each ended by a newline; a script that reads the file
        // depends on this form.
        const QByteArray content =
            "url=http://127.0.0.1:" + QByteArray::number(control->port()) + "/\ntoken=" + token + '\n';
        if (const auto written = daloro::SafeFile::write(file, content); !written) {
            err << "cannot write " << file << ": " << written.error().message() << Qt::endl;
            return 1;
        }
    }
    // Reached only after the listening and, if asked for, the control file have succeeded, and
    // flushed before the loop starts. A script can wait for this line as the sign that the
    // emulator is ready.
    QTextStream(stdout) << "backend emulator listening on " << emulator.baseUrl().toString() << Qt::endl;
    return app.exec();
}
