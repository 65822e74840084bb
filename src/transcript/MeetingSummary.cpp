/*
 * Reads and writes a meeting's summary as JSON and renders it as Markdown text. Decisions and
 * for-you points exist in two forms, plain texts and items that can carry a note and a line;
 * decisionList() and forYouList() pick the form to show, and the Markdown goes through them. The
 * JSON keeps both forms as they are, and keeps an absent list apart from an empty one, because
 * that difference decides which form is picked.
 */
#include "transcript/MeetingSummary.h"

#include "core/IsoDate.h"
#include "core/JsonReader.h"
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
    // Returning before the empty line is added keeps a missing section from leaving a gap in the
    // text.
    if (texts.isEmpty())
        return;
    lines.append(QString());
    lines.append(bold(title));
    for (const QString &text : texts)
        lines.append(QStringLiteral("- ") + text);
}

// Drops the notes and line numbers, which the Markdown sections do not show.
QList<QString> textsOf(const QList<MeetingSummary::Item> &items)
{
    QList<QString> texts;
    texts.reserve(items.size());
    for (const auto &item : items)
        texts.append(item.text);
    return texts;
}

// Lifts plain texts into items with neither note nor line, so that callers handle one type
// whichever form the summary has.
QList<MeetingSummary::Item> bareItems(const QList<QString> &texts)
{
    QList<MeetingSummary::Item> items;
    items.reserve(texts.size());
    for (const QString &text : texts)
        items.append({text, std::nullopt, std::nullopt});
    return items;
}

// An empty list is still written, as []. decode reads these keys as required ones, so leaving one
// out would make the summary unreadable.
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

// An unset list writes no key at all, while an empty one writes []. Merging the two would change
// what decisionList() and forYouList() return after a reload.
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

// The values are taken first and judged together by r.ok(), so the item must not be used before
// that test. The path goes to the reader to place its errors.
Result<MeetingSummary::Item, QString> readItem(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    MeetingSummary::Item item{r.string(QLatin1String("text")), r.optionalString(QLatin1String("note")),
                              r.optionalInteger(QLatin1String("line"))};
    if (!r.ok())
        return fail(r.error());
    return item;
}

Result<MeetingSummary::ActionItem, QString> readActionItem(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    // Positional, in the order owner, text, line, done. It differs from Item, which starts with
    // its text.
    MeetingSummary::ActionItem item{r.optionalString(QLatin1String("owner")), r.string(QLatin1String("text")),
                                    r.optionalInteger(QLatin1String("line")),
                                    r.optionalBoolean(QLatin1String("done"))};
    if (!r.ok())
        return fail(r.error());
    return item;
}

Result<QDateTime, QString> readDate(const QJsonValue &json)
{
    // A value that is not a string fails in the same way as a string that does not parse.
    const auto date = json.isString() ? IsoDate::parse(json.toString()) : std::nullopt;
    if (!date)
        return fail(QStringLiteral("expected a date"));
    return *date;
}

} // namespace

// A finished item of owner "Me" with the text "Send notes" gives "- [x] You: Send notes" in
// English. An unset done shows an open box, and without an owner the text follows the box
// directly.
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

// The choice rests on whether the items are present, not on whether there are any: an empty
// decisionItems gives an empty list even if decisions holds texts.
QList<MeetingSummary::Item> MeetingSummary::decisionList() const
{
    return decisionItems ? *decisionItems : bareItems(decisions);
}

// Chooses as decisionList() does. MeetingHeader::of counts this list, so a change here also
// changes the stored forYouCount and calls for a new index version.
QList<MeetingSummary::Item> MeetingSummary::forYouList() const
{
    return forYouItems ? *forYouItems : bareItems(forYou);
}

// The summary comes first, then the sections that have content. Summary "A" with the single
// decision "B" gives "A", an empty line, "**Decisions**" and "- B", with no line break at the end.
QString MeetingSummary::markdownText() const
{
    QStringList lines;
    lines.append(summary);
    // Key points appear only in a summary without decisionItems. Even an empty decisionItems list
    // hides them.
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
    // Built here rather than by appendSection, which would put a plain "- " before each text;
    // these lines bring their own check box.
    if (actionItems && !actionItems->isEmpty()) {
        lines.append(QString());
        //: Summary section heading
        lines.append(bold(QCoreApplication::translate("MeetingSummary", "Action items")));
        for (const auto &item : *actionItems)
            lines.append(item.markdownLine());
    }
    return lines.join(QLatin1Char('\n'));
}

// Maps the user's own label to "You" and returns other names unchanged. The comparison is exact,
// so "me" in lower case stays as it is. It is applied for display only: writeJson stores the owner
// as received.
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

// Writes the four required members even when empty, and the optional ones only when set. The key
// names must stay the same as those in decode.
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
    // Written out here because action items have an owner and a done state, which writeItem does
    // not handle. An unset done is left out, so it stays distinct from false.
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

// For callers that need only the summary or nothing: the error text from decode is dropped.
std::optional<MeetingSummary> MeetingSummary::fromJson(const QJsonValue &json)
{
    auto summary = decode(json, QString());
    if (!summary)
        return std::nullopt;
    return std::move(summary).value();
}

// Fills s member by member and checks the reader once at the end. Until then s may hold values
// from failed reads, so nothing should act on it earlier. One bad member, even an optional one of
// the wrong type, fails the whole summary.
Result<MeetingSummary, QString> MeetingSummary::decode(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    MeetingSummary s;
    s.summary = r.string(QLatin1String("summary"));
    s.keyPoints = r.strings(QLatin1String("keyPoints"));
    s.decisions = r.strings(QLatin1String("decisions"));
    s.forYou = r.strings(QLatin1String("forYou"));
    s.title = r.optionalString(QLatin1String("title"));
    s.decisionItems = r.optionalRecords(QLatin1String("decisionItems"), readItem);
    s.openQuestions = r.optionalRecords(QLatin1String("openQuestions"), readItem);
    s.actionItems = r.optionalRecords(QLatin1String("actionItems"), readActionItem);
    s.forYouItems = r.optionalRecords(QLatin1String("forYouItems"), readItem);
    s.lineCount = r.optionalInteger(QLatin1String("lineCount"));
    s.createdAt = r.optionalValue(QLatin1String("createdAt"), readDate);
    if (!r.ok())
        return fail(r.error());
    return s;
}

} // namespace daloro
