/*
 * Builds the JSON bodies of five backend requests (translate, catch-up, summary, suggested
 * replies, composed reply), posts them and turns the answers into the program's own types. Each
 * call takes the same path: a body function encodes the arguments, a request adds the URL path,
 * that call's own timeout and the caller's cancellation, and the client gets a callback that runs
 * the matching read function on the answer's data. A read function goes through its fields with an
 * ObjectReader and asks it once whether all went well, so a half-filled result is never returned.
 * The calls are const and share only the client and the timeouts, so they depend on no order.
 */
#include "assistant/BackendTranslator.h"

#include "backend/BackendJson.h"
#include "core/NameMatching.h"
#include "core/OutsideText.h"

#include <QJsonArray>
#include <QJsonObject>

namespace daloro {

using BackendJson::ObjectReader;

namespace {

// Keys are written program-side (camelCase); the encoder turns them into snake_case.
QJsonObject lineObject(const ContextPair &pair)
{
    return QJsonObject{{QStringLiteral("label"), pair.label},
                       {QStringLiteral("original"), pair.original},
                       {QStringLiteral("translation"), pair.translation}};
}

// Keeps the order of the pairs. For a summary that order carries meaning: the reply refers to
// lines by their place in this array. An empty list gives an empty array.
QJsonArray lineArray(const QList<ContextPair> &pairs)
{
    QJsonArray out;
    for (const ContextPair &pair : pairs)
        out.append(lineObject(pair));
    return out;
}

QJsonArray stringArray(const QStringList &strings)
{
    return QJsonArray::fromStringList(strings);
}

// Empty strings in a reply count as absent.
std::optional<QString> nonEmpty(std::optional<QString> value)
{
    // Only a string of length zero is dropped; one made of spaces would stay. Callers that clean
    // outside text therefore clean it first and test it here afterwards.
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

// A name or a title of a reply: one plain bounded line (no controls, no direction overrides that
// would reshape the line it is shown in); nothing left counts as absent.
std::optional<QString> nameLine(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    // The order matters: a value made up only of characters that the cleaning removes is empty
    // afterwards, and so becomes absent rather than a blank name.
    return nonEmpty(plainOutsideText(*value));
}

// The text of a catch-up point or what was asked of the user: one plain line, longer than a name.
QString pointLine(const QString &text)
{
    return plainOutsideText(text, BackendTranslator::kMaxCatchUpTextLength);
}

// A 1-based line number inside the `count` lines sent, as a 0-based index.
std::optional<qint64> lineIndex(std::optional<qint64> number, qint64 count)
{
    // With 5 lines sent, 1 gives index 0 and 5 gives 4, while 0, -2 and 6 give nothing. With no
    // lines sent, every number is refused. A bad number costs an entry only its link to a line and
    // does not fail the reply, and whoever gets an index can use it on the sent lines without
    // another check.
    if (!number || *number < 1 || *number > count)
        return std::nullopt;
    return *number - 1;
}

// One entry of a summary's lists, or its note: one plain line.
QString itemLine(const QString &text)
{
    return plainOutsideText(text, BackendTranslator::kMaxItemTextLength);
}

QStringList itemLines(QStringList texts)
{
    // The list was taken by value, so it is cleaned in place without touching the caller's. No
    // entry is removed, so the count and order stay as they were read.
    for (QString &text : texts)
        text = itemLine(text);
    return texts;
}

// A reply's text, romanisation or meaning: one plain line (a suggestion) or plain lines (a
// composed reply, which says what the user wrote, in as many lines).
template<bool Lines> QString replyText(const QString &text)
{
    // Chosen at compile time, so each use of readReply is fixed to one form. The length bound is
    // the same for both; only the treatment of line breaks differs.
    if constexpr (Lines)
        return plainOutsideLines(text, BackendTranslator::kMaxReplyTextLength);
    else
        return plainOutsideText(text, BackendTranslator::kMaxReplyTextLength);
}

// Reads one reply object for both readReplies and readComposed, which pass it on as a function
// pointer; Lines must therefore be given by the caller and cannot be deduced. The text and the
// meaning are required, the romanisation is not, and one that is empty after cleaning counts as
// absent.
template<bool Lines> Result<SuggestedReply, QString> readReply(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    SuggestedReply reply;
    reply.text = replyText<Lines>(r.string(QLatin1String("text")));
    if (const auto romanization = r.optionalString(QLatin1String("romanization")))
        reply.romanization = nonEmpty(replyText<Lines>(*romanization));
    reply.meaning = replyText<Lines>(r.string(QLatin1String("meaning")));
    if (!r.ok())
        return fail(r.error());
    return reply;
}

// Makes the reader for the summary lists whose entries have a text, a note and a line. The lambda
// holds its own copy of lineCount, so it stays valid after this function has returned. The return
// type is deduced, so the definition has to stand above its uses.
auto itemReader(qint64 lineCount)
{
    return [lineCount](const QJsonValue &v, const QString &path) -> Result<MeetingSummary::Item, QString> {
        ObjectReader r(v, path);
        MeetingSummary::Item item;
        item.text = itemLine(r.string(QLatin1String("text")));
        if (const auto note = r.optionalString(QLatin1String("note")))
            item.note = nonEmpty(itemLine(*note));
        // An absent or out-of-range number leaves the item without a line, but the item itself is
        // kept.
        item.line = lineIndex(r.optionalInteger(QLatin1String("line")), lineCount);
        if (!r.ok())
            return fail(r.error());
        return item;
    };
}

QStringList pathOf(const char *path)
{
    return BackendClient::pathSegments(QString::fromLatin1(path));
}

} // namespace

BackendTranslator::BackendTranslator(BackendClient client)
    : BackendTranslator(std::move(client), Timeouts())
{}

BackendTranslator::BackendTranslator(BackendClient client, Timeouts timeouts)
    : m_client(std::move(client))
    , m_timeouts(timeouts)
{}

// Decides whether a sentence was meant for the user. The addressee is either the word "listener"
// or a text that may mention one of the user's names; without an addressee the answer is no. With
// no names given, "Listener" still counts as the user, and any other addressee does not.
bool BackendTranslator::isAddressedToUser(const std::optional<QString> &addressee,
                                          const QStringList &userNames)
{
    if (!addressee)
        return false;
    // The whole string must be the word, in upper or lower case. A longer text such as "the
    // listener" does not match here and goes on to the comparison with the names.
    if (addressee->compare(QLatin1String("listener"), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &name : userNames) {
        if (textMentionsName(*addressee, name))
            return true;
    }
    return false;
}

// ---- bodies -------------------------------------------------------------------------------------

QByteArray BackendTranslator::translateBody(const QString &text, const QString &speaker,
                                            const TranslationContext &context)
{
    QJsonArray glossary;
    for (const GlossaryEntry &entry : context.glossary) {
        // Only the term and its translation travel; the entry's id stays here.
        glossary.append(QJsonObject{{QStringLiteral("term"), entry.term},
                                    {QStringLiteral("translation"), entry.translation}});
    }
    // Every key is put in, even when its list or text is empty. The encoder changes the spelling
    // of the keys, so "meetingNotes" is sent as "meeting_notes" and "explainSubtext" as
    // "explain_subtext"; writing snake_case here would break the convention of this file.
    return BackendJson::encode(QJsonObject{
        {QStringLiteral("sentence"), text},
        {QStringLiteral("speaker"), speaker},
        {QStringLiteral("source"), toString(context.source)},
        {QStringLiteral("target"), toString(context.target)},
        {QStringLiteral("recent"), lineArray(context.recent)},
        {QStringLiteral("glossary"), glossary},
        {QStringLiteral("meetingNotes"), context.meetingNotes},
        {QStringLiteral("userNames"), stringArray(context.userNames)},
        {QStringLiteral("explainSubtext"), context.explainSubtext},
    });
}

// The shared body of catchUp and summarize, which differ only in path, timeout and the reading of
// the answer. A key added or changed here reaches both services.
QByteArray BackendTranslator::transcriptBody(const QList<ContextPair> &lines, MeetingLanguage source,
                                             MeetingLanguage target, const QStringList &userNames,
                                             const QString &meetingNotes)
{
    return BackendJson::encode(QJsonObject{
        {QStringLiteral("lines"), lineArray(lines)},
        {QStringLiteral("source"), toString(source)},
        {QStringLiteral("target"), toString(target)},
        {QStringLiteral("userNames"), stringArray(userNames)},
        {QStringLiteral("meetingNotes"), meetingNotes},
    });
}

// The question travels as a line object of its own, with label, original and translation, apart
// from the recent lines that give its context.
QByteArray BackendTranslator::repliesBody(const ContextPair &question, const QList<ContextPair> &recent,
                                          MeetingLanguage source, MeetingLanguage target,
                                          const QStringList &userNames, const QString &aboutYou,
                                          const QString &meetingNotes)
{
    return BackendJson::encode(QJsonObject{
        {QStringLiteral("question"), lineObject(question)},
        {QStringLiteral("recent"), lineArray(recent)},
        {QStringLiteral("source"), toString(source)},
        {QStringLiteral("target"), toString(target)},
        {QStringLiteral("userNames"), stringArray(userNames)},
        {QStringLiteral("aboutYou"), aboutYou},
        {QStringLiteral("meetingNotes"), meetingNotes},
    });
}

// Differs from repliesBody in one key: the user's own words go out as a plain "text", where the
// other sends the "question" line.
QByteArray BackendTranslator::composeBody(const QString &text, const QList<ContextPair> &recent,
                                          MeetingLanguage source, MeetingLanguage target,
                                          const QStringList &userNames, const QString &aboutYou,
                                          const QString &meetingNotes)
{
    return BackendJson::encode(QJsonObject{
        {QStringLiteral("text"), text},
        {QStringLiteral("recent"), lineArray(recent)},
        {QStringLiteral("source"), toString(source)},
        {QStringLiteral("target"), toString(target)},
        {QStringLiteral("userNames"), stringArray(userNames)},
        {QStringLiteral("aboutYou"), aboutYou},
        {QStringLiteral("meetingNotes"), meetingNotes},
    });
}

// ---- replies ------------------------------------------------------------------------------------

Result<RefinedTranslation, QString> BackendTranslator::readTranslation(const QJsonValue &data,
                                                                       const QStringList &userNames)
{
    ObjectReader r(data, QString());
    RefinedTranslation out;
    out.translation = r.string(QLatin1String("translation"));
    out.note = nonEmpty(r.optionalString(QLatin1String("note")));
    // An empty addressee is made absent here, so the test for the user below sees no addressee at
    // all rather than an empty name.
    out.addressee = nonEmpty(r.optionalString(QLatin1String("addressedTo")));
    if (!r.ok())
        return fail(r.error());
    // The reply carries no such flag; it is worked out here from the addressee and the names that
    // were sent with the request.
    out.toUser = isAddressedToUser(out.addressee, userNames);
    return out;
}

// Accepts two forms of the same answer: points, each with an optional speaker, or plain bullets
// without one. The points win when they are there, and either way the caller gets a list of
// points.
Result<CatchUpSummary, QString> BackendTranslator::readCatchUp(const QJsonValue &data)
{
    ObjectReader r(data, QString());
    const auto points = r.optionalRecords(
        QLatin1String("points"),
        [](const QJsonValue &v, const QString &path) -> Result<CatchUpSummary::Point, QString> {
            ObjectReader p(v, path);
            CatchUpSummary::Point point;
            point.speaker = nameLine(p.optionalString(QLatin1String("speaker")));
            point.text = pointLine(p.string(QLatin1String("text")));
            if (!p.ok())
                return fail(p.error());
            return point;
        },
        kMaxCatchUpPoints);
    // Required even when the points make it unused.
    const QStringList bullets = r.strings(QLatin1String("bullets"), kMaxCatchUpPoints);
    const auto forYou = r.optionalString(QLatin1String("forYou"));
    const auto forYouFrom = r.optionalString(QLatin1String("forYouFrom"));
    // Asked only after both forms and the two "for you" fields have been read, so a fault in any
    // of them fails the reply, even in a field that would not have been used.
    if (!r.ok())
        return fail(r.error());

    CatchUpSummary out;
    // A window of a few minutes makes a handful of points: more were not even read.
    if (points) {
        // The test is whether the list was given, not whether it holds anything: a list that is
        // present but empty still wins, and the bullets are left aside.
        out.points = *points;
    } else {
        for (const QString &bullet : bullets)
            out.points.append({std::nullopt, pointLine(bullet)});
    }
    // The sender's name is taken over only together with the request itself; a reply that has
    // forYouFrom but no forYou yields neither.
    if (forYou) {
        out.forYou = pointLine(*forYou);
        out.forYouFrom = nameLine(forYouFrom);
    }
    return out;
}

// lineCount must be the number of lines sent in the request, as the line numbers in the reply are
// checked against it. The summary and the three plain lists are required; the title and the lists
// of records with line references are optional.
Result<MeetingSummary, QString> BackendTranslator::readSummary(const QJsonValue &data, qint64 lineCount)
{
    ObjectReader r(data, QString());
    MeetingSummary out;
    // The one text here that may run over several lines; the entries of the lists and the title
    // are each brought down to one.
    out.summary = plainOutsideLines(r.string(QLatin1String("summary")), kMaxSummaryTextLength);
    out.keyPoints = itemLines(r.strings(QLatin1String("keyPoints"), kMaxSummaryItems));
    out.decisions = itemLines(r.strings(QLatin1String("decisions"), kMaxSummaryItems));
    out.forYou = itemLines(r.strings(QLatin1String("forYou"), kMaxSummaryItems));
    out.title = nameLine(r.optionalString(QLatin1String("title")));
    out.decisionItems =
        r.optionalRecords(QLatin1String("decisionItems"), itemReader(lineCount), kMaxSummaryItems);
    out.openQuestions =
        r.optionalRecords(QLatin1String("openQuestions"), itemReader(lineCount), kMaxSummaryItems);
    // Has a reader of its own because an action item has an owner and no note. The owner is
    // cleaned as a name, so one left empty counts as absent, and the line number is treated as in
    // the other lists.
    out.actionItems = r.optionalRecords(
        QLatin1String("actionItems"),
        [lineCount](const QJsonValue &v, const QString &path) -> Result<MeetingSummary::ActionItem, QString> {
            ObjectReader a(v, path);
            MeetingSummary::ActionItem item;
            item.owner = nameLine(a.optionalString(QLatin1String("owner")));
            item.text = itemLine(a.string(QLatin1String("text")));
            item.line = lineIndex(a.optionalInteger(QLatin1String("line")), lineCount);
            if (!a.ok())
                return fail(a.error());
            return item;
        },
        kMaxSummaryItems);
    out.forYouItems =
        r.optionalRecords(QLatin1String("forYouItems"), itemReader(lineCount), kMaxSummaryItems);
    if (!r.ok())
        return fail(r.error());
    // Kept with the result, since the items' line indices were checked against this count and mean
    // something only for the list of lines that was sent.
    out.lineCount = lineCount;
    return out;
}

Result<QList<SuggestedReply>, QString> BackendTranslator::readReplies(const QJsonValue &data)
{
    ObjectReader r(data, QString());
    // Suggestions are read in the single-line form, and no more than kMaxSuggestedReplies of them
    // are taken.
    auto replies = r.records(QLatin1String("replies"), &readReply<false>, kMaxSuggestedReplies);
    if (!r.ok())
        return fail(r.error());
    return replies;
}

// All three tones are required: a reply lacking the formal version, for example, fails as a whole
// and does not return the other two. Each is read in the form that keeps several lines.
Result<ComposedReply, QString> BackendTranslator::readComposed(const QJsonValue &data)
{
    ObjectReader r(data, QString());
    ComposedReply out;
    out.casual = r.record(QLatin1String("casual"), &readReply<true>);
    out.polite = r.record(QLatin1String("polite"), &readReply<true>);
    out.formal = r.record(QLatin1String("formal"), &readReply<true>);
    if (!r.ok())
        return fail(r.error());
    return out;
}

// ---- calls --------------------------------------------------------------------------------------

QCoro::Task<Result<RefinedTranslation, BackendError>>
BackendTranslator::translate(QString text, QString speaker, TranslationContext context,
                             std::shared_ptr<Cancellation> cancel) const
{
    BackendClient::Request request{"POST", pathOf("v1/translate"), translateBody(text, speaker, context),
                                   m_timeouts.translate, std::move(cancel)};
    // This function is no coroutine itself: it returns the client's task, and its parameters are
    // gone by the time the answer is read. The callback therefore owns a copy of the names;
    // capturing the context by reference would leave it dangling.
    return m_client.send<RefinedTranslation>(
        std::move(request), [names = context.userNames](const QJsonValue &data, const QString &) {
            return readTranslation(data, names);
        });
}

QCoro::Task<Result<CatchUpSummary, BackendError>>
BackendTranslator::catchUp(QList<ContextPair> lines, MeetingLanguage source, MeetingLanguage target,
                           QStringList userNames, QString meetingNotes,
                           std::shared_ptr<Cancellation> cancel) const
{
    BackendClient::Request request{"POST", pathOf("v1/catch-up"),
                                   transcriptBody(lines, source, target, userNames, meetingNotes),
                                   m_timeouts.catchUp, std::move(cancel)};
    return m_client.send<CatchUpSummary>(
        std::move(request), [](const QJsonValue &data, const QString &) { return readCatchUp(data); });
}

QCoro::Task<Result<MeetingSummary, BackendError>>
BackendTranslator::summarize(QList<ContextPair> lines, MeetingLanguage source, MeetingLanguage target,
                             QStringList userNames, QString meetingNotes,
                             std::shared_ptr<Cancellation> cancel) const
{
    BackendClient::Request request{"POST", pathOf("v1/summary"),
                                   transcriptBody(lines, source, target, userNames, meetingNotes),
                                   m_timeouts.summary, std::move(cancel)};
    return m_client.send<MeetingSummary>(
        std::move(request), [count = qint64(lines.size())](const QJsonValue &data, const QString &) {
            return readSummary(data, count);
        });
}

QCoro::Task<Result<QList<SuggestedReply>, BackendError>>
BackendTranslator::suggestReplies(ContextPair question, QList<ContextPair> recent, MeetingLanguage source,
                                  MeetingLanguage target, QStringList userNames, QString aboutYou,
                                  QString meetingNotes, std::shared_ptr<Cancellation> cancel) const
{
    BackendClient::Request request{
        "POST", pathOf("v1/replies"),
        repliesBody(question, recent, source, target, userNames, aboutYou, meetingNotes), m_timeouts.replies,
        std::move(cancel)};
    // The callback needs nothing from the request, so it captures nothing. The path it is handed
    // is ignored, as the read functions start from an empty path of their own.
    return m_client.send<QList<SuggestedReply>>(
        std::move(request), [](const QJsonValue &data, const QString &) { return readReplies(data); });
}

QCoro::Task<Result<ComposedReply, BackendError>>
BackendTranslator::compose(QString text, QList<ContextPair> recent, MeetingLanguage source,
                           MeetingLanguage target, QStringList userNames, QString aboutYou,
                           QString meetingNotes, std::shared_ptr<Cancellation> cancel) const
{
    // The body is built from the parameters while they are still alive, and the cancellation is
    // moved into the request, which then holds this call's share of it.
    BackendClient::Request request{
        "POST", pathOf("v1/compose"),
        composeBody(text, recent, source, target, userNames, aboutYou, meetingNotes), m_timeouts.compose,
        std::move(cancel)};
    return m_client.send<ComposedReply>(
        std::move(request), [](const QJsonValue &data, const QString &) { return readComposed(data); });
}

} // namespace daloro
