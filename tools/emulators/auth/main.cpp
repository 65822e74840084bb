// daloro-auth-emulator: the local auth service for running the application against on this
// computer. It serves HTTPS on 127.0.0.1 with a certificate made at start, and prints the codes and
// links of the mails it "sends", since none leaves the machine.

#include "auth/AuthEmulator.h"
#include "common/LocalPorts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

using daloro::emu::AuthEmulator;
using daloro::emu::SentEmail;

// Reads the command line, sets up an AuthEmulator with its key and users, starts it and then runs
// the event loop that serves requests. The order matters: the secret goes in at construction,
// users are added before listening, and the certificate is written only once listen has succeeded.
// Bad arguments end the program with 2, and a failure to listen or to write the certificate with
// 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daloro-auth-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the auth service (HTTPS on 127.0.0.1)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("N"), QString::number(daloro::emu::kAuthPort));
    const QCommandLineOption certOption(QStringLiteral("cert-out"),
                                        QStringLiteral("Write the server certificate (PEM) to FILE."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption secretOption(
        QStringLiteral("jwt-secret"), QStringLiteral("Secret that signs the access tokens."),
        QStringLiteral("S"), QString::fromLatin1(daloro::emu::kDefaultJwtSecret));
    const QCommandLineOption keyOption(
        QStringLiteral("publishable-key"), QStringLiteral("The apikey that requests must carry."),
        QStringLiteral("KEY"), QString::fromLatin1(daloro::emu::kDefaultPublishableKey));
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("Add a confirmed user (repeatable)."),
                                        QStringLiteral("EMAIL:PASSWORD"));
    parser.addOptions({portOption, certOption, secretOption, keyOption, userOption});
    // Prints the help or reports an unknown option and exits by itself, so the code below sees
    // only options declared above.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    // Read as a wider type first, so that 70000 is refused rather than cut down to 4464 by the
    // cast to quint16. Port 0 passes and lets the system pick.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "invalid --port\n";
        return 2;
    }

    AuthEmulator emulator(parser.value(secretOption).toUtf8());
    emulator.setPublishableKey(parser.value(keyOption));
    for (const QString &user : parser.values(userOption)) {
        const auto colon = user.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            err << "invalid --user, expected EMAIL:PASSWORD\n";
            return 2;
        }
        emulator.addUser(user.left(colon), user.mid(colon + 1));
    }
    if (!emulator.listen(static_cast<quint16>(port))) {
        err << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (parser.isSet(certOption)) {
        // QSaveFile puts the content in place only on commit, so a program waiting for the
        // certificate does not read half a file.
        QSaveFile file(parser.value(certOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(emulator.certificate().toPem()) < 0 ||
            !file.commit()) {
            err << "cannot write " << parser.value(certOption) << "\n";
            return 1;
        }
    }

    // Connected before the event loop starts, so no mail caused by a request is missed. Qt::endl
    // flushes, which makes the code show at once even when the output goes to a pipe.
    QObject::connect(&emulator, &AuthEmulator::emailSent, &emulator, [&out](const SentEmail &mail) {
        out << "mail to " << mail.to << " (" << mail.kind << "): code " << mail.code << ", link "
            << mail.link.toString(QUrl::FullyEncoded) << Qt::endl;
    });
    // Uses the emulator's own address, which carries the real port even when 0 was asked for.
    out << "auth emulator listening at " << emulator.baseUrl().toString() << " (apikey "
        << emulator.publishableKey() << ")" << Qt::endl;
    return app.exec();
}
