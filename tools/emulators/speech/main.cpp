// daloro-speech-emulator: the local speech service for running the application without one.
#include "common/LocalPorts.h"
#include "core/SafeFile.h"
#include "speech/SpeechEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Turns the command line into one configured SpeechEmulator and runs it on the Qt event loop. The
// options are checked first, then the replies are chosen, either one fixed text or the lines of a
// script, and only then is the port opened, so a bad option or script ends the program before it
// listens. Exit status 2 means unusable arguments or script, 1 that listening failed.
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
    QCommandLineOption scriptOption(
        QStringLiteral("script"),
        QStringLiteral("Answer each utterance with the next line of FILE, starting again after the last "
                       "(UTF-8, one line per utterance, \"[label] text\" for a speaker label, \"#\" "
                       "comments). Instead of --text."),
        QStringLiteral("FILE"));
    parser.addOptions({portOption, secretOption, textOption, scriptOption});
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The upper bound keeps the quint16 cast below from wrapping: 70000 parses as a uint but would
    // become port 4464. A negative or non-numeric value leaves ok false.
    if (!ok || port > 65535) {
        QTextStream(stderr) << "invalid --port\n";
        return 2;
    }
    using daloro::emu::SpeechEmulator;
    SpeechEmulator emulator(parser.value(secretOption).toUtf8());
    if (parser.isSet(scriptOption)) {
        // Asks isSet, not the value, because --text has a default and its value alone can't tell
        // whether the user gave it.
        if (parser.isSet(textOption)) {
            QTextStream(stderr) << "--script and --text exclude each other\n";
            return 2;
        }
        const QString path = parser.value(scriptOption);
        const auto text = daloro::SafeFile::read(path, SpeechEmulator::kMaxScriptBytes);
        if (!text) {
            QTextStream(stderr) << "cannot read the script " << path << ": " << text.error().message()
                                << "\n";
            return 2;
        }
        const SpeechEmulator::ParsedScript script = SpeechEmulator::parseVoiceScript(text.value());
        // A script that was read can still fail to parse; the error text, not an empty list of
        // lines, decides that.
        if (!script.error.isEmpty()) {
            QTextStream(stderr) << "the script " << path << " is not usable: " << script.error << "\n";
            return 2;
        }
        emulator.setVoiceScript(script.lines);
    } else {
        emulator.setVoiceReplies(parser.value(textOption));
    }
    if (!emulator.listen(quint16(port))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Printed only once listening has succeeded, so whoever started the program can take this line
    // as the sign to connect.
    QTextStream(stdout) << "speech emulator on " << emulator.url().toString() << "\n" << Qt::flush;
    return app.exec();
}
