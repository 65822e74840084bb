/*
 * Turns a saved meeting and the state of its summary into the texts, flags and variant lists a
 * view shows, and passes the user's choices on to callbacks. The free functions work from their
 * arguments alone; the page holds the meeting, state, user names, link colour and time texts and
 * hands them over. Nothing worked out is kept: a setter stores its value and emits changed(), and
 * each getter computes afresh. Getters that need a summary go through ready() and come back empty
 * without one. A callback left unset makes its action do nothing.
 */
#include "ui/MeetingSummaryPage.h"

#include "core/Log.h"
#include "transcript/MeetingHeader.h"
#include "ui/SpeakerMonogram.h"
#include "ui/StyledText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>
#include <QVariantMap>

namespace daloro {

namespace {

// owner() compares MeetingSummary::ownerLabel's result with this text, so the two must agree in
// every language.
QString youText()
{
    //: The user, as the owner of an action item
    return QCoreApplication::translate("MeetingSummary", "You");
}

// The monogram comes from the whole participant, not from `name`, because owner() can show one
// name and take the initials from another.
QVariantMap toMap(const Participant &p)
{
    return {{QStringLiteral("name"), p.name},
            {QStringLiteral("monogram"), summarypage::monogram(p)},
            {QStringLiteral("colorLight"), p.color.light()},
            {QStringLiteral("colorDark"), p.color.dark()},
            {QStringLiteral("isYou"), p.isYou}};
}

// bulletText() writes this prefix and lineOfLink() reads it back, so both must use the same one.
constexpr QLatin1StringView kLineScheme{"tovi-line:"};

} // namespace

namespace summarypage {

// Takes the first user name that starts with an ASCII character, else the first name, else the
// word for "You". With "Émile" and "Emile" listed in that order, the second is chosen.
Participant you(const QStringList &userNames)
{
    Participant p;
    p.color = ThemeColor::forYou;
    p.isYou = true;
    // The empty test must come first, since at(0) needs a character. Only the first character
    // counts; accents later in the name don't matter.
    const auto ascii = std::find_if(userNames.cbegin(), userNames.cend(), [](const QString &name) {
        return !name.isEmpty() && name.at(0).unicode() < 128;
    });
    if (ascii != userNames.cend())
        p.name = *ascii;
    else if (!userNames.isEmpty())
        p.name = userNames.constFirst();
    else
        p.name = youText();
    return p;
}

// Lists the other speakers in the order they first spoke, then the user last, however early they
// spoke. Lines by A, the user, B and A again give A, B, user. A user without a line is not listed.
QList<Participant> participants(const SavedMeeting &meeting, const QStringList &userNames)
{
    QList<Participant> people;
    QSet<QString> seen;
    bool userSpoke = false;
    for (const SavedMeeting::Line &line : meeting.lines) {
        if (line.source == AudioSource::me) {
            userSpoke = true;
            continue;
        }
        // Speakers are told apart by their exact text, so two spellings of one name make two
        // participants.
        if (seen.contains(line.speaker))
            continue;
        seen.insert(line.speaker);
        people.append({line.speaker, ThemeColor::speakerColor(line.speaker, AudioSource::meeting), false,
                       std::nullopt});
    }
    if (userSpoke)
        people.append(you(userNames));
    return people;
}

// Gives nothing for an item without an owner. An owner whose label is the word for "You", though
// the stored text is not, becomes the user; any other text, that word itself included, becomes a
// speaker of that name with that speaker's colour.
std::optional<Participant> owner(const std::optional<QString> &owner, const QStringList &userNames)
{
    if (!owner)
        return std::nullopt;
    if (MeetingSummary::ownerLabel(*owner) == youText() && *owner != youText()) {
        Participant p = you(userNames);
        // Must run before the name is replaced: the row reads "You" while the monogram still comes
        // from the user's own name.
        p.initialFrom = p.name;
        p.name = youText();
        return p;
    }
    return Participant{*owner, ThemeColor::speakerColor(*owner, AudioSource::meeting), false, std::nullopt};
}

QString monogram(const Participant &person)
{
    return SpeakerMonogram::of(person.initialFrom.value_or(person.name));
}

// The index comes from the summary and may not fit the meeting, and at() needs one in range. With
// three lines, 0 to 2 give a time; -1, 3 or no index give none.
std::optional<QString> lineTime(const SavedMeeting &meeting, std::optional<qint64> index,
                                const TimeTexts &texts)
{
    if (!index || *index < 0 || *index >= meeting.lines.size())
        return std::nullopt;
    return texts.format(meeting.lines.at(*index).timestamp, TimeTexts::Style::clock);
}

// Returns rich text, so the item's own text is escaped first. The link is added only when
// lineTime() finds the line, which also makes reading *item.line below valid.
QString bulletText(const MeetingSummary::Item &item, const SavedMeeting &meeting, const TimeTexts &texts,
                   const QColor &linkColor)
{
    QString text = StyledText::escaped(item.text);
    if (const auto time = lineTime(meeting, item.line, texts)) {
        text += QStringLiteral(
                    " <a href=\"%1%2\" style=\"color:%3\"><span style=\"font-size:small\">%4</span></a>")
                    .arg(kLineScheme)
                    .arg(*item.line)
                    .arg(linkColor.name(), StyledText::escaped(*time));
    }
    return text;
}

// Reads the index back from a link: "tovi-line:12" gives 12. A sign is accepted and the range is
// not checked, so "tovi-line:-3" gives -3.
std::optional<qint64> lineOfLink(const QString &link)
{
    if (!link.startsWith(kLineScheme))
        return std::nullopt;
    const QStringView rest = QStringView(link).mid(kLineScheme.size());
    // A sign, then digits only: "tovi-line:" alone, letters or spaces are no line.
    const QStringView digits = rest.startsWith(u'-') || rest.startsWith(u'+') ? rest.mid(1) : rest;
    // isDigit() also accepts the digits of other scripts, hence the ASCII test beside it.
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(),
                                         [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    // After the check above only a number too large for 64 bits fails here, such as
    // 9223372036854775808.
    const qint64 index = rest.toLongLong(&ok);
    return ok ? std::optional(index) : std::nullopt;
}

// One Markdown line per action item with no newline after the last; a summary without action items
// gives an empty string.
QString checklist(const MeetingSummary &summary)
{
    QStringList lines;
    for (const MeetingSummary::ActionItem &item :
         summary.actionItems.value_or(QList<MeetingSummary::ActionItem>{}))
        lines.append(item.markdownLine());
    return lines.join(u'\n');
}

// The title as a heading, the date line right under it, a blank line, then the summary. The
// heading makes the result non-empty even for an empty summary, which saveMarkdown() relies on.
QString sharedMarkdown(const SavedMeeting &meeting, const MeetingSummary &summary, const TimeTexts &texts)
{
    return QStringLiteral("# ") + meeting.title.value_or(MeetingHeader::untitledText()) + u'\n' +
           texts.meetingDateLine(meeting.start, meeting.end) + QStringLiteral("\n\n") +
           summary.markdownText();
}

} // namespace summarypage

// The time texts are made here so that m_texts is never null; the getters use it without a test.
MeetingSummaryPage::MeetingSummaryPage(QObject *parent)
    : QObject(parent)
    , m_texts(std::make_unique<TimeTexts>())
{}

MeetingSummaryPage::~MeetingSummaryPage() = default;

void MeetingSummaryPage::setTimeTexts(const QString &locale, const QTimeZone &zone)
{
    m_texts = std::make_unique<TimeTexts>(locale, zone);
    Q_EMIT changed();
}

// changed() is needed here too, because forYou() depends on whether draftReply is set.
void MeetingSummaryPage::setActions(Actions actions)
{
    m_actions = std::move(actions);
    Q_EMIT changed();
}

// All three are stored before the signal, so a getter called from it never pairs a new summary
// with the old meeting's lines. No state means that no summary has been asked for or made: the
// page offers one and shows no pill.
void MeetingSummaryPage::show(const SavedMeeting &meeting, const std::optional<SummaryState> &state,
                              const QStringList &userNames)
{
    m_meeting = meeting;
    m_state = state;
    m_userNames = userNames;
    Q_EMIT changed();
}

// The colour is written into the bullets' text, so a new one means that the text must be read
// again.
void MeetingSummaryPage::setLinkColor(const QColor &color)
{
    if (color == m_linkColor)
        return;
    m_linkColor = color;
    Q_EMIT changed();
}

// The pointer leads into m_state: use it at once and don't keep it past the next show().
const MeetingSummary *MeetingSummaryPage::ready() const
{
    return m_state && m_state->kind == SummaryState::Kind::ready ? &m_state->summary : nullptr;
}

MeetingSummaryPage::Content MeetingSummaryPage::content() const
{
    if (!m_state)
        return Content::Offer;
    switch (m_state->kind) {
    case SummaryState::Kind::loading:
        return Content::Loading;
    case SummaryState::Kind::failed:
        return Content::Failed;
    case SummaryState::Kind::ready:
        return Content::Ready;
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // can warn when a new kind is not handled.
    return Content::Offer;
}

MeetingSummaryPage::Pill MeetingSummaryPage::pill() const
{
    if (!m_state)
        return Pill::None;
    switch (m_state->kind) {
    case SummaryState::Kind::loading:
        return Pill::Loading;
    case SummaryState::Kind::failed:
        return Pill::Failed;
    case SummaryState::Kind::ready:
        break;
    }
    // A summary of 40 lines in a meeting of 55 gives Covers; 55 of 55 gives Ready, as does a
    // summary with no line count.
    const auto &count = m_state->summary.lineCount;
    return count && *count < m_meeting.lines.size() ? Pill::Covers : Pill::Ready;
}

QString MeetingSummaryPage::pillText() const
{
    switch (pill()) {
    case Pill::None:
        return {};
    case Pill::Loading:
        //: The summary pill while the summary is being written
        return tr("Summarising…");
    case Pill::Failed:
        //: The summary pill after the summary failed (the error shows below)
        return tr("Couldn't summarise");
    case Pill::Ready:
        //: The summary pill of a summary of the whole meeting
        return tr("Summary ready");
    // lineCount is read without a test because pill() returns Covers only when it is set.
    case Pill::Covers:
        //: A summary written before the meeting ended
        return tr("Covers %1 of %2 lines").arg(*m_state->summary.lineCount).arg(m_meeting.lines.size());
    }
    return {};
}

// What marks the older form is that decisionItems is unset; a list that is set but empty is the
// newer form. keyPoints() splits on the same test.
bool MeetingSummaryPage::olderForm() const
{
    const MeetingSummary *summary = ready();
    return summary && !summary->decisionItems;
}

QString MeetingSummaryPage::title() const
{
    return m_meeting.title.value_or(MeetingHeader::untitledText());
}

QString MeetingSummaryPage::dateLine() const
{
    return m_texts->meetingDateLine(m_meeting.start, m_meeting.end);
}

QString MeetingSummaryPage::overview() const
{
    const MeetingSummary *summary = ready();
    return summary ? summary->summary : QString();
}

QString MeetingSummaryPage::failure() const
{
    return m_state && m_state->kind == SummaryState::Kind::failed ? m_state->message : QString();
}

QVariantList MeetingSummaryPage::participantList() const
{
    QVariantList list;
    for (const Participant &p : summarypage::participants(m_meeting, m_userNames))
        list.append(toMap(p));
    return list;
}

// `text` is rich text from bulletText(), while `note` goes out as stored. `line` is an invalid
// QVariant when the item has none; an index outside the meeting is still given, though the text
// then has no link.
QVariantList MeetingSummaryPage::bullets(const QList<MeetingSummary::Item> &items) const
{
    QVariantList list;
    for (const MeetingSummary::Item &item : items) {
        list.append(QVariantMap{
            {QStringLiteral("text"), summarypage::bulletText(item, m_meeting, *m_texts, m_linkColor)},
            {QStringLiteral("note"), item.note.value_or(QString())},
            {QStringLiteral("line"), item.line ? QVariant(*item.line) : QVariant()}});
    }
    return list;
}

// Filled only for the older form. Its points are plain strings, so they are wrapped as items with
// no line and no note to go through bullets().
QVariantList MeetingSummaryPage::keyPoints() const
{
    const MeetingSummary *summary = ready();
    if (!summary || summary->decisionItems)
        return {};
    QList<MeetingSummary::Item> items;
    for (const QString &point : summary->keyPoints)
        items.append({point, std::nullopt, std::nullopt});
    return bullets(items);
}

QVariantList MeetingSummaryPage::decisions() const
{
    const MeetingSummary *summary = ready();
    if (!summary)
        return {};
    // A decision stands as its text and line; a note is shown only under an open question.
    QList<MeetingSummary::Item> items = summary->decisionList();
    // Clears the notes in this local list only; the held summary keeps them.
    for (MeetingSummary::Item &item : items)
        item.note.reset();
    return bullets(items);
}

QVariantList MeetingSummaryPage::openQuestions() const
{
    const MeetingSummary *summary = ready();
    return summary ? bullets(summary->openQuestions.value_or(QList<MeetingSummary::Item>{})) : QVariantList{};
}

// The position in this list is the index draftReply() takes, so both must go through forYouList()
// in the same order. `showsLine` is true only for an item with a line while no draftReply callback
// is set.
QVariantList MeetingSummaryPage::forYou() const
{
    const MeetingSummary *summary = ready();
    QVariantList list;
    if (!summary)
        return list;
    for (const MeetingSummary::Item &item : summary->forYouList()) {
        // Items for the user are shown as written: no time link, no note.
        list.append(
            QVariantMap{{QStringLiteral("text"), item.text},
                        {QStringLiteral("line"), item.line ? QVariant(*item.line) : QVariant()},
                        {QStringLiteral("showsLine"), !m_actions.draftReply && item.line.has_value()}});
    }
    return list;
}

// Positions here are the indices toggleActionItem() takes, so no item may be skipped or moved.
// `time` can be empty while `line` is set, when the index lies outside the meeting.
QVariantList MeetingSummaryPage::actionItems() const
{
    const MeetingSummary *summary = ready();
    QVariantList list;
    if (!summary || !summary->actionItems)
        return list;
    for (const MeetingSummary::ActionItem &item : *summary->actionItems) {
        const auto person = summarypage::owner(item.owner, m_userNames);
        const auto time = summarypage::lineTime(m_meeting, item.line, *m_texts);
        list.append(QVariantMap{{QStringLiteral("text"), item.text},
                                {QStringLiteral("done"), item.done.value_or(false)},
                                {QStringLiteral("hasOwner"), person.has_value()},
                                {QStringLiteral("owner"), person ? toMap(*person) : QVariantMap{}},
                                {QStringLiteral("time"), time.value_or(QString())},
                                {QStringLiteral("line"), item.line ? QVariant(*item.line) : QVariant()}});
    }
    return list;
}

QString MeetingSummaryPage::checklist() const
{
    const MeetingSummary *summary = ready();
    return summary ? summarypage::checklist(*summary) : QString();
}

QString MeetingSummaryPage::sharedMarkdown() const
{
    const MeetingSummary *summary = ready();
    return summary ? summarypage::sharedMarkdown(m_meeting, *summary, *m_texts) : QString();
}

void MeetingSummaryPage::summarize()
{
    if (m_actions.summarize)
        m_actions.summarize();
}

void MeetingSummaryPage::rename(const QString &title)
{
    if (m_actions.rename)
        m_actions.rename(title);
}

// Hands over the wanted value and leaves the held summary as it is; the list changes once show()
// brings a new state. An item whose `done` is unset counts as not done, so its first toggle asks
// for true.
void MeetingSummaryPage::toggleActionItem(int index)
{
    const MeetingSummary *summary = ready();
    if (!summary || !summary->actionItems || index < 0 || index >= summary->actionItems->size())
        return;
    const bool done = summary->actionItems->at(index).done.value_or(false);
    if (m_actions.setActionItem)
        m_actions.setActionItem(index, !done);
}

void MeetingSummaryPage::openLink(const QString &link)
{
    const auto line = summarypage::lineOfLink(link);
    if (!line) {
        // Bullets carry no other links: whatever this is, it is not opened.
        qCWarning(Log::session).noquote() << "a summary link that names no line was ignored";
        return;
    }
    showLine(*line);
}

void MeetingSummaryPage::showLine(qint64 index)
{
    if (m_actions.showLine)
        m_actions.showLine(index);
}

// Passes on the item's line, not its text; the line may be unset. The index is checked against the
// list as it is now, which may differ from the one the view drew.
void MeetingSummaryPage::draftReply(int index)
{
    const MeetingSummary *summary = ready();
    if (!summary || !m_actions.draftReply)
        return;
    const QList<MeetingSummary::Item> items = summary->forYouList();
    if (index < 0 || index >= items.size())
        return;
    m_actions.draftReply(items.at(index).line);
}

void MeetingSummaryPage::copyChecklist()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(checklist());
}

void MeetingSummaryPage::copyMarkdown()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(sharedMarkdown());
}

void MeetingSummaryPage::saveMarkdown()
{
    const QString text = sharedMarkdown();
    // The text is empty only when no summary is ready, so this test keeps an empty file from being
    // offered.
    if (!text.isEmpty() && m_actions.saveToFile)
        m_actions.saveToFile(text, m_meeting.start, TranscriptExporter::Format::markdown);
}

} // namespace daloro
