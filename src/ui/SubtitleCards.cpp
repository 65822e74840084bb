/*
 * Prepares what the subtitle overlay shows: a catch-up card, a card for a question put to the
 * user, or the plain lines, plus a one-line footer. Changes in the transcript, the two card models
 * and some settings all lead to refresh(), which rebuilds the views from scratch, compares them
 * with the stored ones and signals just the differences. User actions mostly go the other way, to
 * the models, whose state changes then come back through refresh(). The copied-chip feedback is
 * kept here and ends on a clock callback.
 */
#include "ui/SubtitleCards.h"

#include "ui/Clipboard.h"

#include "core/AppSettings.h"
#include "core/CatchUpLengths.h"
#include "core/Clock.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "transcript/TranscriptStore.h"
#include "ui/SubtitleLines.h"
#include "ui/ThemeColor.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariantMap>

namespace daloro {

namespace cards {

namespace {

// These helpers are free functions without a class's tr(), so they name the translation context
// themselves.
QString tr(const char *text)
{
    return QCoreApplication::translate("SubtitleCards", text);
}

// The plain name a line goes by in the assistant's prompts.
QString promptName(const Segment &segment, const TranscriptStore &store)
{
    // The fallback words stay untranslated because tagForPromptName compares them with names found
    // in a summary; a translated word would no longer match.
    return store.speakerLabel(segment.source, segment.speaker, segment.run)
        .value_or(segment.source == AudioSource::me ? QStringLiteral("Me") : QStringLiteral("Meeting"));
}

// "<name> — <text>", the name bold in its colour; both escaped.
QString namedText(const QString &name, const QColor &color, const QString &text)
{
    // Both values go in with one arg() call, so a name that contains "%1" or "%2" is not taken for
    // a placeholder.
    const QString styledName = QStringLiteral("<b><font color=\"%1\">%2</font></b>")
                                   .arg(color.name(QColor::HexRgb), name.toHtmlEscaped());
    //: A catch-up point: who said it, then what they said
    return tr("%1 — %2").arg(styledName, text.toHtmlEscaped());
}

} // namespace

// Picks one line by rank: live microphone text, then live meeting text, then the newest finished
// segment. Gives nothing when the transcript is empty.
std::optional<DisplayLine> footerLine(const TranscriptStore &store, const std::optional<QString> &leaveOut)
{
    std::optional<DisplayLine> line;
    const auto &live = store.live();
    if (const auto mic = live.constFind(AudioSource::me); mic != live.constEnd())
        line = DisplayLine::live(*mic, AudioSource::me);
    else if (const auto meeting = live.constFind(AudioSource::meeting); meeting != live.constEnd())
        line = DisplayLine::live(*meeting, AudioSource::meeting);
    else if (!store.segments().isEmpty())
        line = DisplayLine::fromSegment(store.segments().constLast());
    // Checked after the choice, so a left-out line is not replaced by an older one: if the
    // question is the newest segment and nobody is speaking, the footer is empty until live text
    // arrives.
    if (line && leaveOut && line->id == *leaveOut)
        return std::nullopt;
    return line;
}

// Prefers the translation and falls back to the original, so a live "hello" without a translation
// reads "hello…".
QString footerText(const DisplayLine &line)
{
    QString text = line.translation.isEmpty() ? line.original : line.translation;
    if (line.isLive)
        text.append(u'…');
    return text;
}

// Maps a name from a summary back to the speaker as the user sees them. The search runs from the
// newest segment, so when several carry the same prompt name the latest decides the shown name and
// colour. A summary's "Me", for example, finds the latest own line without a speaker label and
// comes back with at least that source's display label.
SpeakerTag tagForPromptName(const QString &name, const TranscriptStore &store)
{
    const QList<Segment> &segments = store.segments();
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (promptName(*it, store) != name)
            continue;
        const QString shown = store.speakerName(it->source, it->speaker, it->run).value_or(label(it->source));
        const ThemeColor color = it->speaker ? ThemeColor::speakerColor(*it->speaker, it->source)
                                             : ThemeColor::sourceColor(it->source);
        return {shown, color.dark()};
    }
    // No segment goes by this name, so it is shown as it came, in white.
    return {name, QColor(Qt::white)};
}

// One minute has its own sentence because its wording carries no number; 5 gives "Last 5 minutes".
QString catchUpTitle(int minutes)
{
    if (minutes == 1)
        //: Title of the catch-up card for a span of one minute
        return tr("Last minute");
    //: Title of the catch-up card; the argument is a number of minutes
    return tr("Last %1 minutes").arg(minutes);
}

// The result is markup in both branches, so a point without a speaker has to be escaped here as
// well.
QString pointText(const CatchUpSummary::Point &point, const TranscriptStore &store)
{
    if (!point.speaker)
        return point.text.toHtmlEscaped();
    const SpeakerTag tag = tagForPromptName(*point.speaker, store);
    return namedText(tag.name, tag.color, point.text);
}

// Empty when the summary holds no remark for the user. Whoever made the remark, the name takes the
// "for you" colour; only the name, not the speaker's colour, is used from the tag.
QString forYouText(const CatchUpSummary &summary, const TranscriptStore &store)
{
    if (!summary.forYou)
        return {};
    //: On the catch-up card, before a remark addressed to the user
    const QString name =
        summary.forYouFrom ? tagForPromptName(*summary.forYouFrom, store).name : tr("For you");
    return namedText(name, ThemeColor::forYou.dark(), *summary.forYou);
}

QString questionText(const Segment &segment)
{
    const QString translation = segment.shownTranslation();
    return translation.isEmpty() ? segment.original : translation;
}

// Returns markup: the romanization in italics, then the meaning. Either part may stand alone, and
// the separator appears only when a romanization is followed by a non-empty meaning.
QString replyDetail(const SuggestedReply &reply)
{
    if (!reply.romanization)
        return reply.meaning.toHtmlEscaped();
    const QString romanization = QStringLiteral("<i>%1</i>").arg(reply.romanization->toHtmlEscaped());
    if (reply.meaning.isEmpty())
        return romanization;
    //: A suggested reply's reading aid in Latin letters, then what the reply means
    return tr("%1 · %2").arg(romanization, reply.meaning.toHtmlEscaped());
}

} // namespace cards

// The models may be null, which leaves out their card. A null clock or an empty copier is replaced
// by the system clock or the real clipboard, so m_clock and m_copy can be used later without a
// check.
SubtitleCards::SubtitleCards(TranscriptStore &store, AppSettings &settings, CatchUpModel *catchUp,
                             AskedYouModel *askedYou, std::shared_ptr<Clock> clock, Copier copier,
                             QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_catchUpModel(catchUp)
    , m_askedYouModel(askedYou)
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
    , m_copy(copier ? std::move(copier) : Copier(&copyToClipboard))
{
    if (catchUp)
        connect(catchUp, &CatchUpModel::stateChanged, this, &SubtitleCards::refresh);
    if (askedYou)
        connect(askedYou, &AskedYouModel::stateChanged, this, &SubtitleCards::refresh);
    // Names, suggestions and aliases matter as much as new lines do, since the cards and the
    // footer hold speaker names already resolved to text.
    for (auto signal : {&TranscriptStore::segmentsChanged, &TranscriptStore::liveChanged,
                        &TranscriptStore::speakerNamesChanged, &TranscriptStore::speakerSuggestionsChanged,
                        &TranscriptStore::speakerAliasesChanged})
        connect(&store, signal, this, &SubtitleCards::refresh);
    connect(&store, &QAbstractItemModel::modelReset, this, &SubtitleCards::refresh);
    // The first setting decides whether a catch-up is offered; the two capture settings go into
    // the footer's speaker tag.
    for (auto signal : {&AppSettings::onDeviceOnlyChanged, &AppSettings::captureMeetingChanged,
                        &AppSettings::captureMicChanged})
        connect(&settings, signal, this, &SubtitleCards::refresh);
    // Fills the stored views once, so the getters are right before the first change arrives.
    refresh();
}

SubtitleCards::~SubtitleCards() = default;

SubtitleCards::Content SubtitleCards::currentContent() const
{
    // The catch-up wins; an asked-you state waits under it, and one whose line has gone shows
    // nothing of its own.
    if (m_catchUpModel && m_catchUpModel->state())
        return Content::CatchUp;
    // The segment lookup is also what lets refresh() dereference the same lookup without checking
    // it again.
    if (m_askedYouModel && m_askedYouModel->state() && m_store.segment(m_askedYouModel->state()->segmentId))
        return Content::AskedYou;
    return Content::Lines;
}

// Works in two stages: first it stores the new button flags, views, footer and content, noting
// what differs, then it emits the matching signals at the end. A handler of one of those signals
// can therefore read the other properties and find them from the same pass.
void SubtitleCards::refresh()
{
    const Content content = currentContent();

    const bool offered = m_catchUpModel && !m_settings.onDeviceOnly();
    // Counts finished segments only; live text alone does not enable the button.
    const bool canCatchUp = !m_store.segments().isEmpty();
    const bool buttonChanged = offered != m_catchUpOffered || canCatchUp != m_canCatchUp;
    m_catchUpOffered = offered;
    m_canCatchUp = canCatchUp;

    // A card's texts stay as they were once its state has gone, for the fade.
    bool catchUpChanged = false;
    if (content == Content::CatchUp) {
        const CatchUpState &state = *m_catchUpModel->state();
        // Starts from an empty view, so fields that the current kind does not set fall back to
        // their defaults. Going from ready to loading, for example, drops the old points.
        CatchUpView view;
        view.minutes = state.minutes;
        switch (state.kind) {
        case CatchUpState::Kind::loading:
            view.phase = Phase::Loading;
            break;
        case CatchUpState::Kind::ready:
            view.phase = Phase::Ready;
            for (const CatchUpSummary::Point &point : state.summary.points)
                view.points.append(cards::pointText(point, m_store));
            view.forYou = cards::forYouText(state.summary, m_store);
            view.question = state.question;
            break;
        case CatchUpState::Kind::failed:
            view.phase = Phase::Failed;
            view.message = state.message;
            break;
        }
        // Compared before the move, which leaves the local view without a dependable value.
        catchUpChanged = view != m_catchUp;
        m_catchUp = std::move(view);
    }

    bool askedChanged = false;
    if (content == Content::AskedYou) {
        const AskedYouState &state = *m_askedYouModel->state();
        const Segment segment = *m_store.segment(state.segmentId);
        AskedView view;
        // Taken from DisplayLine so that it is the same kind of id that footerLine compares with.
        view.lineId = DisplayLine::fromSegment(segment).id;
        // No "?" for an uncertain speaker here: the card names who asked.
        view.speaker =
            m_store.speakerName(segment.source, segment.speaker, segment.run).value_or(label(segment.source));
        view.question = cards::questionText(segment);
        view.original = segment.original;
        view.note = segment.note.value_or(QString());
        // Without a replies state the view keeps its default phase and an empty list of chips.
        if (state.replies) {
            switch (state.replies->kind) {
            case AskedYouState::Replies::Kind::loading:
                view.repliesPhase = Phase::Loading;
                break;
            case AskedYouState::Replies::Kind::ready:
                view.repliesPhase = Phase::Ready;
                view.replies = state.replies->replies;
                break;
            case AskedYouState::Replies::Kind::failed:
                view.repliesPhase = Phase::Failed;
                view.repliesMessage = state.replies->message;
                break;
            }
        }
        askedChanged = view != m_asked;
        // New chips start without feedback.
        if (view.lineId != m_asked.lineId || view.replies != m_asked.replies)
            setCopied(-1);
        // Replaced only now because the comparisons above need the previous view.
        m_asked = std::move(view);
    }

    std::optional<Footer> footer;
    // The card already shows the question, so the footer must not repeat it. This reads
    // m_asked.lineId and so has to follow the block that updates it. Under a catch-up card nothing
    // is left out.
    const std::optional<QString> leaveOut =
        content == Content::AskedYou ? std::optional<QString>(m_asked.lineId) : std::nullopt;
    // The tag is worked out first, while the line is still intact; the line is moved into the
    // footer afterwards.
    if (auto line = cards::footerLine(m_store, leaveOut)) {
        auto tag =
            subtitles::speakerLabel(*line, m_store, m_settings.captureMeeting(), m_settings.captureMic());
        footer = Footer{std::move(*line), std::move(tag)};
    }
    const bool footerChanged = footer != m_footer;
    m_footer = std::move(footer);

    const bool contentChanged = content != m_content;
    m_content = content;

    if (buttonChanged)
        Q_EMIT catchUpButtonChanged();
    // The explicit this-> is needed because a local flag has the same name as the signal.
    if (catchUpChanged)
        Q_EMIT this->catchUpChanged();
    if (askedChanged)
        Q_EMIT askedYouChanged();
    if (footerChanged)
        Q_EMIT this->footerChanged();
    // Sent last, so that the new card's texts have been announced before the switch to it.
    if (contentChanged)
        Q_EMIT this->contentChanged();
}

bool SubtitleCards::catchUpOffered() const
{
    return m_catchUpOffered;
}

bool SubtitleCards::canCatchUp() const
{
    return m_canCatchUp;
}

void SubtitleCards::setCatchUpHotKey(const QString &key)
{
    if (key == m_catchUpHotKey)
        return;
    m_catchUpHotKey = key;
    Q_EMIT catchUpHotKeyChanged();
}

QList<int> SubtitleCards::catchUpSpans()
{
    return {kCatchUpLengths.begin(), kCatchUpLengths.end()};
}

// Each entry's "text" is the plain reply, while "detail" is markup from replyDetail. The order is
// that of m_asked.replies, so a position in this list is the index copyReply expects.
QVariantList SubtitleCards::replies() const
{
    QVariantList list;
    for (const SuggestedReply &reply : m_asked.replies)
        list.append(QVariantMap{{QStringLiteral("text"), reply.text},
                                {QStringLiteral("detail"), cards::replyDetail(reply)}});
    return list;
}

QString SubtitleCards::footerTagName() const
{
    return m_footer && m_footer->tag ? m_footer->tag->name : QString();
}

// White stands in when there is no footer or its line has no tag; footerTagName is empty in the
// same cases.
QColor SubtitleCards::footerTagColor() const
{
    return m_footer && m_footer->tag ? m_footer->tag->color : QColor(Qt::white);
}

void SubtitleCards::startCatchUp()
{
    if (m_catchUpModel)
        m_catchUpModel->start();
}

// Picking the span already on the card does nothing, whether that catch-up is loading, ready or
// failed. With no catch-up open, any span starts one.
void SubtitleCards::chooseDuration(int minutes)
{
    if (!m_catchUpModel)
        return;
    const auto &state = m_catchUpModel->state();
    if (state && state->minutes == minutes)
        return;
    m_catchUpModel->start(minutes);
}

// Moves from the catch-up to the question it found; without a catch-up, or one with no question,
// nothing happens.
void SubtitleCards::answer()
{
    if (!m_catchUpModel || !m_catchUpModel->state())
        return;
    // Copied by value, so the id stays usable after close() whatever that does to the state.
    const std::optional<QUuid> question = m_catchUpModel->state()->question;
    if (!question)
        return;
    // An open catch-up wins in currentContent(), so it has to close for the asked-you card to be
    // seen.
    m_catchUpModel->close();
    if (m_askedYouModel)
        m_askedYouModel->suggestReplies(*question);
}

void SubtitleCards::closeCatchUp()
{
    if (m_catchUpModel)
        m_catchUpModel->close();
}

void SubtitleCards::dismissAskedYou()
{
    if (m_askedYouModel)
        m_askedYouModel->dismiss();
}

// Copies the plain reply, without its romanization or meaning. An index outside the current
// replies, such as one from chips that have since been replaced, is ignored.
void SubtitleCards::copyReply(int index)
{
    if (index < 0 || index >= m_asked.replies.size())
        return;
    m_copy(m_asked.replies.at(index).text);
    setCopied(index);
    // The feedback goes 1.5 s after this click unless another chip took it meanwhile; a second click
    // on the same chip does not extend it.
    m_clock->callAt(m_clock->now() + kCopiedFeedback, this, [this, index] {
        // With chip 0 clicked at 0 s and chip 1 at 1 s, the first callback at 1.5 s finds 1 and
        // leaves it; the second clears it at 2.5 s.
        if (m_copied == index)
            setCopied(-1);
    });
}

// Here -1 means that no chip shows the feedback. Setting the current value again sends no signal,
// so refresh() and late callbacks may reset it freely.
void SubtitleCards::setCopied(int index)
{
    if (index == m_copied)
        return;
    m_copied = index;
    Q_EMIT copiedIndexChanged();
}

} // namespace daloro
