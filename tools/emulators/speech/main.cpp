// daloro-speech-emulator: the local speech service for running the application without one.
#include "common/LocalPorts.h"
#include "speech/SpeechEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daloro-speech-emulator"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the streaming speech service."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                                  QStringLiteral("N"), QString::number(daloro::emu::kSpeechPort));
    QCommandLineOption secretOption(QStringLiteral("jwt-secret"),
                                    QStringLiteral("Secret that signs the temporary speech keys."),
                                    QStringLiteral("S"), QString::fromLatin1(daloro::emu::kDefaultJwtSecret));
    QCommandLineOption textOption(QStringLiteral("text"),
                                  QStringLiteral("Text answered for every utterance."), QStringLiteral("T"),
                                  QStringLiteral("This is the local speech emulator speaking."));
    parser.addOptions({portOption, secretOption, textOption});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        QTextStream(stderr) << "invalid --port\n";
        return 2;
    }
    daloro::emu::SpeechEmulator emulator(parser.value(secretOption).toUtf8());
    emulator.setVoiceReplies(parser.value(textOption));
    if (!emulator.listen(quint16(port))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream(stdout) << "speech emulator on " << emulator.url().toString() << "\n" << Qt::flush;
    return app.exec();
}
