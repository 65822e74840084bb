#pragma once

#include "core/Result.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace daloro {

class JsonWriter;

// What the assistant made of a whole meeting. A plain value; archived meetings carry it as their
// "summary" member, so its JSON form is part of the meeting file format, and the archive compares
// summaries field by field to decide whether a save changes anything.
struct MeetingSummary
{
    struct Item
    {
        QString text;
        std::optional<QString> note;
        // Index, from 0, of the transcript line the item comes from.
        std::optional<qint64> line;

        bool operator==(const Item &) const = default;
    };

    struct ActionItem
    {
        // A speaker's display name, or "Me" for the user.
        std::optional<QString> owner;
        QString text;
        std::optional<qint64> line;
        // True when the user ticked it; unticking stores absent, and a stored false reads as open.
        std::optional<bool> done;

        // The item as a checklist line: "- [x] You: text".
        [[nodiscard]] QString markdownLine() const;

        bool operator==(const ActionItem &) const = default;
    };

    QString summary;
    QList<QString> keyPoints;
    QList<QString> decisions;
    QList<QString> forYou;
    std::optional<QString> title;
    std::optional<QList<Item>> decisionItems;
    std::optional<QList<Item>> openQuestions;
    std::optional<QList<ActionItem>> actionItems;
    std::optional<QList<Item>> forYouItems;
    std::optional<qint64> lineCount;
    std::optional<QDateTime> createdAt;

    // The decisions as items: decisionItems when present (even empty), else one bare item per text.
    [[nodiscard]] QList<Item> decisionList() const;
    // The things aimed at the user as items: forYouItems when present (even empty), else forYou.
    [[nodiscard]] QList<Item> forYouList() const;

    // The whole summary as Markdown-style text: bold section headings, "- " items, lines joined by
    // line feeds, no trailing line feed.
    [[nodiscard]] QString markdownText() const;

    // The text shown for an action item's owner: "You" for the user's own label, else the owner.
    [[nodiscard]] static QString ownerLabel(const QString &owner);

    // Writes the summary as one JSON object, keys in declaration order, absent fields left out,
    // dates in the archive's whole-second UTC form.
    void writeJson(JsonWriter &out) const;
    // Reads a summary object; none when a required key is missing or any value has the wrong type
    // (which makes the enclosing meeting file unreadable). Absent and null optional keys read as
    // absent; unknown keys are ignored.
    [[nodiscard]] static std::optional<MeetingSummary> fromJson(const QJsonValue &json);
    // The same, failing with the key path of what was wrong (`path` names `json`).
    [[nodiscard]] static Result<MeetingSummary, QString> decode(const QJsonValue &json, const QString &path);

    bool operator==(const MeetingSummary &) const = default;
};

} // namespace daloro
