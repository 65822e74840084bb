/*
 * Drives one speech player and tracks which text is being spoken. speak() ends the previous
 * utterance through stop(), takes a fresh generation number and hands the player a completion
 * carrying it. That completion is queued to the main thread and clears the state only while its
 * number is still current. stop() raises the number too, so late completions of ended utterances
 * fall away. Choosing voices is separate and keeps no state: voicesFor() ranks a given list by its
 * language tags.
 */
#include "assistant/ReadAloud.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <tuple>
#include <vector>

namespace daloro {

namespace {

struct VoicePreference
{
    // The tag the language's voices carry, or begin with before a "-".
    QLatin1String code;
    // The tag of the preferred region's voice.
    QLatin1String region;
};

VoicePreference preference(MeetingLanguage language)
{
    switch (language) {
    case MeetingLanguage::japanese:
        return {QLatin1String("ja"), QLatin1String("ja-jp")};
    case MeetingLanguage::english:
        return {QLatin1String("en"), QLatin1String("en-us")};
    case MeetingLanguage::chinese:
        // Mandarin: the synthesizer's plain "zh" voices also cover Cantonese.
        return {QLatin1String("cmn"), QLatin1String("cmn")};
    case MeetingLanguage::korean:
        return {QLatin1String("ko"), QLatin1String("ko-kr")};
    case MeetingLanguage::spanish:
        return {QLatin1String("es"), QLatin1String("es-es")};
    case MeetingLanguage::french:
        return {QLatin1String("fr"), QLatin1String("fr-fr")};
    case MeetingLanguage::german:
        return {QLatin1String("de"), QLatin1String("de-de")};
    case MeetingLanguage::italian:
        return {QLatin1String("it"), QLatin1String("it-it")};
    case MeetingLanguage::portuguese:
        return {QLatin1String("pt"), QLatin1String("pt-br")};
    }
    // Reached by a value the switch does not list, which is then treated as English.
    return {QLatin1String("en"), QLatin1String("en-us")};
}

} // namespace

ReadAloud::ReadAloud(PlayerFactory makePlayer, QObject *parent)
    : QObject(parent)
    , m_makePlayer(std::move(makePlayer))
{}

ReadAloud::~ReadAloud()
{
    ++m_generation;
    if (m_player)
        m_player->stop();
}

void ReadAloud::setSpeaking(const std::optional<QString> &speaking)
{
    // Signals only a real change, so a stop() while nothing is spoken stays silent.
    if (speaking == m_speaking)
        return;
    m_speaking = speaking;
    Q_EMIT speakingChanged();
}

bool ReadAloud::isOffered(MeetingLanguage language)
{
    return language != MeetingLanguage::japanese;
}

void ReadAloud::speak(const QString &text, MeetingLanguage language)
{
    // Runs before the checks, so even a blank text or a language not offered ends the current
    // utterance.
    stop();
    if (text.trimmed().isEmpty())
        return;
    if (!isOffered(language)) {
        qCInfo(Log::session).noquote() << "read aloud: no voice for" << toString(language);
        return;
    }
    // Only a non-null player is kept, so a factory that gave none is asked again on the next call.
    if (!m_player && m_makePlayer)
        m_player = m_makePlayer();
    if (!m_player) {
        // A computer without speech output: nothing to read with, and nothing to stop later.
        qCInfo(Log::session) << "read aloud: no speech output";
        return;
    }
    // Taken after stop() has raised the number: from 4, stop() makes 5 and this request gets 6. A
    // later stop() makes 7, and the completion holding 6 is ignored.
    const quint64 token = ++m_generation;
    setSpeaking(text);
    QPointer<ReadAloud> self(this);
    m_player->speak(text, language, [self, token] {
        // Any thread: the pointer is only copied here and read on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token] {
                if (self && self->m_generation == token)
                    self->setSpeaking(std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

void ReadAloud::stop()
{
    ++m_generation;
    // Must come before the state is cleared below, because m_speaking tells whether there is an
    // utterance to end.
    if (m_player && m_speaking)
        m_player->stop();
    setSpeaking(std::nullopt);
}

QStringList ReadAloud::voicesFor(MeetingLanguage language, const QList<SynthesisVoice> &available)
{
    if (!isOffered(language))
        return {};
    const VoicePreference wanted = preference(language);
    struct Candidate
    {
        int group;    // 0 the preferred region, 1 the language's default voice, 2 any other
        int priority; // the synthesizer's, of the tag that placed the voice in its group
        qsizetype order;
        QString identifier;
    };
    std::vector<Candidate> candidates;
    for (qsizetype i = 0; i < available.size(); ++i) {
        const SynthesisVoice &voice = available.at(i);
        std::optional<Candidate> best;
        // The "-" in the prefix test keeps "es" from matching a longer code such as "est", while
        // "es-419" lands in group 2. For Chinese both wanted tags are "cmn", so an exact match is
        // already group 0.
        for (const auto &[priority, tag] : voice.languages) {
            int group = -1;
            if (tag.compare(wanted.region, Qt::CaseInsensitive) == 0)
                group = 0;
            else if (tag.compare(wanted.code, Qt::CaseInsensitive) == 0)
                group = 1;
            else if (tag.startsWith(wanted.code + QLatin1Char('-'), Qt::CaseInsensitive))
                group = 2;
            if (group < 0)
                continue;
            // Each voice is listed once, under its best tag. With "en-us" at priority 5 and "en"
            // at 2, (0, 5) beats (1, 2), since the group outranks the priority.
            if (!best || std::pair(group, priority) < std::pair(best->group, best->priority))
                best = Candidate{group, priority, i, voice.identifier};
        }
        if (best)
            candidates.push_back(*best);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tie(a.group, a.priority, a.order) < std::tie(b.group, b.priority, b.order);
    });
    QStringList out;
    for (const Candidate &candidate : candidates)
        out.append(candidate.identifier);
    return out;
}

} // namespace daloro
