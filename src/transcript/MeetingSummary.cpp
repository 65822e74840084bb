#include "transcript/MeetingSummary.h"

#include "core/IsoDate.h"
#include "core/JsonRead.h"
#include "core/JsonWriter.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

namespace daloro {

namespace {

QString bold(const QString &text)
{
    return QStringLiteral("**") + text + QStringLiteral("**");
}

// A section adds nothing for an empty list; otherwise an empty line, the bold heading and "- " items.
void appendSection(QStringList &lines, const QString &title, const QList<QString> &texts)
{
    if (texts.isEmpty())
        return;
    lines.append(QString());
    lines.append(bold(title));
    for (const QString &text : texts)
        lines.append(QStringLiteral("- ") + text);
}

QList<QString> textsOf(const QList<MeetingSummary::Item> &items)
{
    QList<QString> texts;
    texts.reserve(items.size());
    for (const auto &item : items)
        texts.append(item.text);
    return texts;
}

QList<MeetingSummary::Item> bareItems(const QList<QString> &texts)
{
    QList<MeetingSummary::Item> items;
    items.reserve(texts.size());
    for (const QString &text : texts)
        items.append({text, std::nullopt, std::nullopt});
    return items;
}

void writeStrings(JsonWriter &out, QStringView key, const QList<QString> &texts)
{
    out.key(key);
    out.beginArray();
    for (const QString &text : texts)
        out.value(text);
    out.endArray();
}

void writeItem(JsonWriter &out, const MeetingSummary::Item &item)
{
    out.beginObject();
    out.field(u"text", item.text);
    if (item.note)
        out.field(u"note", *item.note);
    if (item.line)
        out.field(u"line", *item.line);
    out.endObject();
}

void writeItems(JsonWriter &out, QStringView key, const std::optional<QList<MeetingSummary::Item>> &items)
{
    if (!items)
        return;
    out.key(key);
    out.beginArray();
    for (const auto &item : *items)
        writeItem(out, item);
    out.endArray();
}

std::optional<MeetingSummary::Item> readItem(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    auto text = JsonRead::string(o.value(QLatin1String("text")));
    auto note = JsonRead::optional(o, QLatin1String("note"), JsonRead::string);
    auto line = JsonRead::optional(o, QLatin1String("line"), JsonRead::integer);
    if (!text || !note || !line)
        return std::nullopt;
    return MeetingSummary::Item{std::move(*text), std::move(*note), *line};
}

std::optional<MeetingSummary::ActionItem> readActionItem(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    auto owner = JsonRead::optional(o, QLatin1String("owner"), JsonRead::string);
    auto text = JsonRead::string(o.value(QLatin1String("text")));
    auto line = JsonRead::optional(o, QLatin1String("line"), JsonRead::integer);
    auto done = JsonRead::optional(o, QLatin1String("done"), JsonRead::boolean);
    if (!owner || !text || !line || !done)
        return std::nullopt;
    return MeetingSummary::ActionItem{std::move(*owner), std::move(*text), *line, *done};
}

std::optional<QList<MeetingSummary::Item>> readItems(const QJsonValue &json)
{
    return JsonRead::list(json, readItem);
}

std::optional<QList<MeetingSummary::ActionItem>> readActionItems(const QJsonValue &json)
{
    return JsonRead::list(json, readActionItem);
}

std::optional<QDateTime> readDate(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return IsoDate::parse(json.toString());
}

} // namespace

QString MeetingSummary::ActionItem::markdownLine() const
{
    QString line = QStringLiteral("- [");
    line += done.value_or(false) ? QLatin1Char('x') : QLatin1Char(' ');
    line += QStringLiteral("] ");
    if (owner)
        line += ownerLabel(*owner) + QStringLiteral(": ");
    line += text;
    return line;
}

QList<MeetingSummary::Item> MeetingSummary::decisionList() const
{
    return decisionItems ? *decisionItems : bareItems(decisions);
}

QList<MeetingSummary::Item> MeetingSummary::forYouList() const
{
    return forYouItems ? *forYouItems : bareItems(forYou);
}

QString MeetingSummary::markdownText() const
{
    QStringList lines;
    lines.append(summary);
    if (!decisionItems) {
        //: Summary section heading
        appendSection(lines, QCoreApplication::translate("MeetingSummary", "Key points"), keyPoints);
    }
    //: Summary section heading
    appendSection(lines, QCoreApplication::translate("MeetingSummary", "Decisions"), textsOf(decisionList()));
    //: Summary section heading: questions not settled in the meeting
    appendSection(lines, QCoreApplication::translate("MeetingSummary", "Still open"),
                  openQuestions ? textsOf(*openQuestions) : QList<QString>());
    //: Summary section heading: open questions or requests aimed at the user
    appendSection(lines, QCoreApplication::translate("MeetingSummary", "For you"), textsOf(forYouList()));
    if (actionItems && !actionItems->isEmpty()) {
        lines.append(QString());
        //: Summary section heading
        lines.append(bold(QCoreApplication::translate("MeetingSummary", "Action items")));
        for (const auto &item : *actionItems)
            lines.append(item.markdownLine());
    }
    return lines.join(QLatin1Char('\n'));
}

QString MeetingSummary::ownerLabel(const QString &owner)
{
    // The user's own label exactly as the line model localises it (same context and text, so the
    // same translation), and the literal the service may send.
    //: Label for the user's own lines, from the microphone
    const QString me = QCoreApplication::translate("AudioSource", "Me");
    if (owner == me || owner == QLatin1String("Me")) {
        //: The user, as the owner of an action item
        return QCoreApplication::translate("MeetingSummary", "You");
    }
    return owner;
}

void MeetingSummary::writeJson(JsonWriter &out) const
{
    out.beginObject();
    out.field(u"summary", summary);
    writeStrings(out, u"keyPoints", keyPoints);
    writeStrings(out, u"decisions", decisions);
    writeStrings(out, u"forYou", forYou);
    if (title)
        out.field(u"title", *title);
    writeItems(out, u"decisionItems", decisionItems);
    writeItems(out, u"openQuestions", openQuestions);
    if (actionItems) {
        out.key(u"actionItems");
        out.beginArray();
        for (const auto &item : *actionItems) {
            out.beginObject();
            if (item.owner)
                out.field(u"owner", *item.owner);
            out.field(u"text", item.text);
            if (item.line)
                out.field(u"line", *item.line);
            if (item.done)
                out.field(u"done", *item.done);
            out.endObject();
        }
        out.endArray();
    }
    writeItems(out, u"forYouItems", forYouItems);
    if (lineCount)
        out.field(u"lineCount", *lineCount);
    if (createdAt)
        out.field(u"createdAt", IsoDate::format(*createdAt));
    out.endObject();
}

std::optional<MeetingSummary> MeetingSummary::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    auto summary = JsonRead::string(o.value(QLatin1String("summary")));
    auto keyPoints = JsonRead::strings(o.value(QLatin1String("keyPoints")));
    auto decisions = JsonRead::strings(o.value(QLatin1String("decisions")));
    auto forYou = JsonRead::strings(o.value(QLatin1String("forYou")));
    auto title = JsonRead::optional(o, QLatin1String("title"), JsonRead::string);
    auto decisionItems = JsonRead::optional(o, QLatin1String("decisionItems"), readItems);
    auto openQuestions = JsonRead::optional(o, QLatin1String("openQuestions"), readItems);
    auto actionItems = JsonRead::optional(o, QLatin1String("actionItems"), readActionItems);
    auto forYouItems = JsonRead::optional(o, QLatin1String("forYouItems"), readItems);
    auto lineCount = JsonRead::optional(o, QLatin1String("lineCount"), JsonRead::integer);
    auto createdAt = JsonRead::optional(o, QLatin1String("createdAt"), readDate);
    if (!summary || !keyPoints || !decisions || !forYou || !title || !decisionItems || !openQuestions ||
        !actionItems || !forYouItems || !lineCount || !createdAt)
        return std::nullopt;
    MeetingSummary s;
    s.summary = std::move(*summary);
    s.keyPoints = std::move(*keyPoints);
    s.decisions = std::move(*decisions);
    s.forYou = std::move(*forYou);
    s.title = std::move(*title);
    s.decisionItems = std::move(*decisionItems);
    s.openQuestions = std::move(*openQuestions);
    s.actionItems = std::move(*actionItems);
    s.forYouItems = std::move(*forYouItems);
    s.lineCount = *lineCount;
    s.createdAt = std::move(*createdAt);
    return s;
}

} // namespace daloro
