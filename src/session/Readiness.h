#pragma once

#include "session/TranslationPackStatus.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace daloro {

// One row of the checklist shown before listening.
struct ReadinessItem
{
    enum class Status { ready, optional, missing, checking };

    QString id; // "account", "pack" or "audio"
    QString title;
    QString detail;
    Status status = Status::checking;

    bool operator==(const ReadinessItem &) const = default;
};

// What listening needs before it starts, as the checklist's rows: the account, the translation
// pack of the language pair and the audio sources, which need a sound server that answers. A rule over plain
// inputs, so that each row's cases are read off a table.
struct Readiness
{
    struct Inputs
    {
        bool signedIn = false;
        QString email;
        // The account's plan and meeting time left, once the account is loaded.
        std::optional<QString> planName;
        qint64 secondsRemaining = 0;
        // "Japanese → English".
        QString pairLabel;
        // None until the pack was checked.
        std::optional<TranslationPackStatus> pack;
        bool captureMeeting = false;
        bool captureMic = false;
        // The line saying that no sound server answers; none while one does.
        std::optional<QString> soundServerProblem;
    };

    // The rows "account", "pack" and "audio", in that order.
    [[nodiscard]] static QList<ReadinessItem> items(const Inputs &inputs);
    // What the audio row says while a source is on and nothing stops it: the sources listened to
    // ("Meeting audio and Microphone"); empty with both off.
    [[nodiscard]] static QString sourcesText(bool captureMeeting, bool captureMic);
};

} // namespace daloro
