#pragma once

#include "core/AudioSource.h"
#include "core/MeetingLanguage.h"
#include "core/Result.h"
#include "transcript/MeetingSummary.h"
#include "transcript/Segment.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace daloro {

// One archived meeting: a plain value, identified by `id`, compared field by field. Its file form
// is one compact JSON object with the keys in the order of the fields below; readers accept any
// order and ignore unknown keys, and a file is readable only as a whole.
struct SavedMeeting
{
    // One archived line: only the translation as shown and the speaker's display name at save time.
    struct Line
    {
        QDateTime timestamp;
        AudioSource source = AudioSource::meeting;
        QString speaker;
        QString original;
        QString translation; // empty when the line had none
        std::optional<QString> note;
        bool toUser = false;
        bool mentionsUser = false;
        // True for a bookmarked line, else absent (a stored false is kept as false).
        std::optional<bool> bookmarked;

        friend bool operator==(const Line &, const Line &) = default;
    };

    // Lines rebuilt for the views and the exporter, and the speaker text of each rebuilt line.
    struct Rebuilt
    {
        QList<Segment> segments;
        // The saved speaker text of a rebuilt line; the source's label for any other segment.
        std::function<QString(const Segment &)> speakerName;
    };

    QUuid id;
    std::optional<QString> title;
    QDateTime start;
    QDateTime end;
    MeetingLanguage sourceLanguage = MeetingLanguage::japanese;
    MeetingLanguage targetLanguage = MeetingLanguage::english;
    QList<Line> lines;
    std::optional<MeetingSummary> summary;
    // The file's "summary" member as it was written, when it could not be read: one damaged summary
    // must not hide a whole meeting, nor be lost by the next save. Written back unchanged while
    // `summary` is none; a new summary replaces it.
    std::optional<QByteArray> unreadableSummary;

    friend bool operator==(const SavedMeeting &, const SavedMeeting &) = default;

    // The history list's one-line preview: the first non-empty translation, else the first original.
    [[nodiscard]] QString preview() const;

    // Fresh segments (new ids on every call), status refined, run 0, no speaker label.
    [[nodiscard]] Rebuilt segments() const;

    // "<UPPER-CASE UUID>.json".
    [[nodiscard]] static QString fileName(const QUuid &id);
    // The UUID in the file-name form: 36 upper-case characters, no braces.
    [[nodiscard]] static QString idText(const QUuid &id);

    // A date and a language code as meeting files hold them (also read by the header index).
    [[nodiscard]] static Result<QDateTime, QString> readDate(const QJsonValue &json);
    [[nodiscard]] static Result<MeetingLanguage, QString> readLanguage(const QJsonValue &json);

    // The file's bytes. Times lose their fractions of a second.
    [[nodiscard]] QByteArray toJson() const;
    // The meeting in a file's bytes; none when anything in it but the summary is missing, mistyped or
    // malformed. A summary that cannot be read is logged and kept aside in `unreadableSummary`.
    [[nodiscard]] static std::optional<SavedMeeting> fromJson(const QByteArray &json);
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::SavedMeeting)
