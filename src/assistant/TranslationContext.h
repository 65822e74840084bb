#pragma once

#include "core/GlossaryEntry.h"
#include "core/MeetingLanguage.h"
#include "transcript/ContextPair.h"

#include <QList>
#include <QString>

namespace daloro {

// What the enhanced translation of one line is given besides the line itself. A plain value.
struct TranslationContext
{
    // The language pair of the instant translator.
    MeetingLanguage source = MeetingLanguage::japanese;
    MeetingLanguage target = MeetingLanguage::english;
    // Up to ten lines before the line being translated, oldest first.
    QList<ContextPair> recent;
    // The active glossary.
    QList<GlossaryEntry> glossary;
    // The user's notes for this meeting.
    QString meetingNotes;
    // The user's name variants.
    QList<QString> userNames;
    // The user asked for nuance notes.
    bool explainSubtext = false;

    friend bool operator==(const TranslationContext &, const TranslationContext &) = default;
};

} // namespace daloro
