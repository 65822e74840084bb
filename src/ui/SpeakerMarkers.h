#pragma once

#include "transcript/Segment.h"
#include "transcript/TranscriptStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace daloro {

// When a transcript row places the speaker markers, and the help text of its speaker: the rules
// apart from any view, for the rows and for tests.
namespace markers {

// Named automatically from a saved voice.
[[nodiscard]] bool isRecognized(const TranscriptStore &store, const Segment &line);
// Has a speaker label but no name ("Click to name").
[[nodiscard]] bool isUnnamed(const TranscriptStore &store, const Segment &line);
// The name the speaker's voice only sounds like; none without one.
[[nodiscard]] std::optional<QString> suggestion(const TranscriptStore &store, const Segment &line);
// The "Wrong person?" hint: under a header row of a recognised speaker who has a name, not
// reviewed yet, and only under that speaker's first line of the run.
[[nodiscard]] bool showsRecognitionHint(const TranscriptStore &store, const Segment &line, bool showsHeader);
// The speaker's tooltip; empty for a line without a speaker.
[[nodiscard]] QString speakerHelp(const TranscriptStore &store, const Segment &line);

} // namespace markers

// The markers' rules for QML, asked per line by id: a row binds to them and redraws on `changed`.
// Main thread; the store outlives it.
class SpeakerMarkers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(daloro::TranscriptStore *store READ store WRITE setStore NOTIFY changed)

public:
    explicit SpeakerMarkers(QObject *parent = nullptr);

    [[nodiscard]] TranscriptStore *store() const { return m_store; }
    void setStore(TranscriptStore *store);

    Q_INVOKABLE bool isRecognized(const QString &lineId) const;
    Q_INVOKABLE bool isUnnamed(const QString &lineId) const;
    Q_INVOKABLE bool showsRecognitionHint(const QString &lineId, bool showsHeader) const;
    // The speaker's name for the hint's "Not <name>"; empty without one.
    Q_INVOKABLE QString name(const QString &lineId) const;
    Q_INVOKABLE QString speakerHelp(const QString &lineId) const;

Q_SIGNALS:
    // Names, suggestions, recognitions, reviews or lines changed: every answer may differ.
    void changed();

private:
    [[nodiscard]] std::optional<Segment> line(const QString &lineId) const;

    QPointer<TranscriptStore> m_store;
};

} // namespace daloro
