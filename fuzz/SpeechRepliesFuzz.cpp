// Feeds arbitrary bytes to the speech-service reply decoder and the token assembler, as a stream
// of messages (one per line), the way a hostile or broken service could. Also builds a start
// message from the same bytes as notes and vocabulary. Any crash, sanitizer report or broken
// invariant below is a finding.

#include "FuzzCheck.h"
#include "speech/SonioxProtocol.h"
#include "speech/SonioxTokenAssembler.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

using namespace daloro;
using daloro::fuzz::check;

namespace {

void checkUtterance(const SpeakerUtterance &utterance)
{
    check(!utterance.text.isEmpty());
    check(utterance.text == utterance.text.trimmed());
    for (const auto &time : {utterance.startMs, utterance.endMs}) {
        if (time)
            check(*time >= 0 && *time <= SonioxProtocol::kMaxTokenMs);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::input(data, size);
    const QList<QByteArray> messages = input.split('\n');

    SonioxTokenAssembler assembler;
    for (const QByteArray &message : messages) {
        const auto response = SonioxResponse::decode(message);
        if (!response)
            continue;
        if (response->isError()) {
            check(!response->error().message().isEmpty());
            continue;
        }
        if (response->tokens && !response->tokens->isEmpty()) {
            for (const SonioxToken &token : *response->tokens) {
                for (const auto &time : {token.startMs, token.endMs}) {
                    if (time)
                        check(*time >= 0 && *time <= SonioxProtocol::kMaxTokenMs);
                }
            }
            for (const SpeakerUtterance &utterance : assembler.ingest(*response->tokens))
                checkUtterance(utterance);
            for (const SonioxToken &token : assembler.finals())
                check(!(token.text.startsWith(u'<') && token.text.endsWith(u'>')));
            (void)assembler.liveText();
        }
    }
    if (auto last = assembler.flush())
        checkUtterance(*last);
    check(assembler.isEmpty());

    QStringList vocabulary;
    for (const QByteArray &message : messages)
        vocabulary << QString::fromUtf8(message);
    const QString start =
        SonioxProtocol::configMessage(QStringLiteral("key"), QStringLiteral("model"), QStringLiteral("en"),
                                      QStringLiteral("English"), QString::fromUtf8(input), vocabulary);
    check(QJsonDocument::fromJson(start.toUtf8()).isObject());
    return 0;
}
