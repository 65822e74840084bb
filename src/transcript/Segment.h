#pragma once

#include "core/AudioSource.h"
#include "transcript/SpeakerKey.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace daloro {

// State of a line's enhanced translation. Only `failed` carries a text: the error shown with the
// line.
class SegmentStatus
{
public:
    enum class Kind {
        draft,    // only the instant translation will come (translation on the device only)
        refining, // the enhanced translation was requested and is awaited
        refined,  // the enhanced translation arrived; also every line rebuilt from the archive
        failed,   // the enhanced translation failed
    };

    SegmentStatus() = default;
    [[nodiscard]] static SegmentStatus draft() { return SegmentStatus(Kind::draft, {}); }
    [[nodiscard]] static SegmentStatus refining() { return SegmentStatus(Kind::refining, {}); }
    [[nodiscard]] static SegmentStatus refined() { return SegmentStatus(Kind::refined, {}); }
    [[nodiscard]] static SegmentStatus failed(QString message)
    {
        return SegmentStatus(Kind::failed, std::move(message));
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool is(Kind kind) const { return m_kind == kind; }
    // The error text of `failed`; empty for every other case.
    [[nodiscard]] const QString &message() const { return m_message; }

    // Same case and, for `failed`, the same message (the other cases never hold one).
    friend bool operator==(const SegmentStatus &, const SegmentStatus &) = default;

private:
    SegmentStatus(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {}

    Kind m_kind = Kind::draft;
    QString m_message;
};

// One finished transcript line. Identified by `id`, compared field by field in declaration order.
// The archive stores its own records of lines; a Segment is never written as such.
struct Segment
{
    QUuid id;
    AudioSource source = AudioSource::meeting;
    std::optional<QString> speaker;          // label after alias resolution; with source and run, the speaker
    qint64 run = 0;                          // recognition run in which the line was heard
    QString original;                        // the line as spoken
    QDateTime timestamp;                     // when the line was finished
    std::optional<QString> draftTranslation; // instant on-device translation
    std::optional<QString> refinedTranslation; // enhanced translation from the backend
    SegmentStatus status;
    std::optional<QString> note; // nuance note that came with the enhanced translation
    bool toUser = false;         // addressed to the user; meeting lines only
    bool mentionsUser = false;   // mentions one of the user's names
    bool speakerUncertain = false;
    bool bookmarked = false;

    friend bool operator==(const Segment &, const Segment &) = default;

    // The translation as shown, saved and exported: the enhanced one when present (even when
    // empty), else the instant one, else empty text.
    [[nodiscard]] QString shownTranslation() const;

    // "Asked you" for a line addressed to the user, else "Mentioned you" for a line that mentions
    // them, else none.
    [[nodiscard]] std::optional<QString> badge() const;

    // The line's speaker; none when the recogniser gave no label.
    [[nodiscard]] std::optional<SpeakerKey> speakerKey() const;
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::SegmentStatus)
Q_DECLARE_METATYPE(daloro::Segment)
