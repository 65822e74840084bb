/*
 * Works out from the transcript store how the speaker of one line is marked and which tooltip they
 * get. The functions in `markers` turn the line into a speaker key and look that key up in the
 * store's names, suggestions, recognitions and reviews. The class methods find a line by its id
 * and pass it to those functions. No answer is cached: each call reads the store afresh, and
 * `changed` tells bindings when to ask again.
 */
#include "ui/SpeakerMarkers.h"

#include "transcript/TranscriptStore.h"

namespace daloro {

namespace markers {

namespace {

// A label identifies a speaker only together with its source and run, so the same label in another
// run is a different key.
std::optional<SpeakerKey> keyOf(const Segment &line)
{
    if (!line.speaker)
        return std::nullopt;
    return SpeakerKey{line.source, *line.speaker, line.run};
}

} // namespace

bool isRecognized(const TranscriptStore &store, const Segment &line)
{
    const auto key = keyOf(line);
    return key && store.recognizedSpeakers().contains(*key);
}

bool isUnnamed(const TranscriptStore &store, const Segment &line)
{
    const auto key = keyOf(line);
    return key && !store.speakerNames().contains(*key);
}

std::optional<QString> suggestion(const TranscriptStore &store, const Segment &line)
{
    const auto key = keyOf(line);
    if (!key)
        return std::nullopt;
    // Looked up with an iterator so that a missing suggestion stays distinct from a stored empty
    // one.
    const auto found = store.speakerSuggestions().constFind(*key);
    if (found == store.speakerSuggestions().constEnd())
        return std::nullopt;
    return *found;
}

bool showsRecognitionHint(const TranscriptStore &store, const Segment &line, bool showsHeader)
{
    if (!showsHeader || !isRecognized(store, line))
        return false;
    const auto key = keyOf(line);
    if (!key || store.reviewedSpeakers().contains(*key) || !store.speakerNames().contains(*key))
        return false;
    for (const Segment &s : store.segments()) {
        if (s.source == line.source && s.run == line.run && s.speaker == line.speaker)
            return s.id == line.id;
    }
    return false;
}

QString speakerHelp(const TranscriptStore &store, const Segment &line)
{
    if (!line.speaker)
        return {};
    // Tested before recognition because the doubt is about this line, even when its speaker was
    // recognized by voice.
    if (line.speakerUncertain)
        //: Tooltip of a speaker whose line only loosely matched their voice
        return SpeakerMarkers::tr("This line only loosely matched this speaker's voice and may be someone "
                                  "else's. Click to correct.");
    if (isRecognized(store, line))
        //: Tooltip of a speaker named from their saved voice
        return SpeakerMarkers::tr("Recognized by voice. Click to correct.");
    if (const auto suggested = suggestion(store, line))
        //: Tooltip of a speaker whose voice sounds like a saved person; the name
        return SpeakerMarkers::tr("Sounds like %1. Click to confirm.").arg(*suggested);
    //: Tooltip of a speaker nobody has named yet
    return SpeakerMarkers::tr("Click to name this speaker");
}

} // namespace markers

SpeakerMarkers::SpeakerMarkers(QObject *parent)
    : QObject(parent)
{}

void SpeakerMarkers::setStore(TranscriptStore *store)
{
    if (m_store == store)
        return;
    // Without this, a replaced store that is still alive would keep triggering `changed` here.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        for (const auto signal :
             {&TranscriptStore::segmentsChanged, &TranscriptStore::speakerNamesChanged,
              &TranscriptStore::speakerSuggestionsChanged, &TranscriptStore::recognizedSpeakersChanged,
              &TranscriptStore::reviewedSpeakersChanged})
            connect(m_store, signal, this, &SpeakerMarkers::changed);
    }
    Q_EMIT changed();
}

// Returns a copy, found by a linear scan; none without a store or a matching id.
std::optional<Segment> SpeakerMarkers::line(const QString &lineId) const
{
    if (!m_store)
        return std::nullopt;
    const QUuid id(lineId);
    for (const Segment &s : m_store->segments())
        if (s.id == id)
            return s;
    return std::nullopt;
}

bool SpeakerMarkers::isRecognized(const QString &lineId) const
{
    const auto found = line(lineId);
    // A found line implies a store, since `line` returns none without one, so the dereference is
    // reached only with `m_store` set.
    return found && markers::isRecognized(*m_store, *found);
}

bool SpeakerMarkers::isUnnamed(const QString &lineId) const
{
    const auto found = line(lineId);
    return found && markers::isUnnamed(*m_store, *found);
}

bool SpeakerMarkers::showsRecognitionHint(const QString &lineId, bool showsHeader) const
{
    const auto found = line(lineId);
    return found && markers::showsRecognitionHint(*m_store, *found, showsHeader);
}

QString SpeakerMarkers::name(const QString &lineId) const
{
    const auto found = line(lineId);
    if (!found || !found->speaker)
        return {};
    // `value` gives an empty string for a speaker without a name.
    return m_store->speakerNames().value(SpeakerKey{found->source, *found->speaker, found->run});
}

QString SpeakerMarkers::speakerHelp(const QString &lineId) const
{
    const auto found = line(lineId);
    return found ? markers::speakerHelp(*m_store, *found) : QString();
}

} // namespace daloro
