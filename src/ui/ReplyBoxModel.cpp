#include "ui/ReplyBoxModel.h"

#include "assistant/ReadAloud.h"
#include "core/AppSettings.h"
#include "session/ComposerModel.h"
#include "ui/Clipboard.h"
#include "ui/LanguageFont.h"
#include "ui/StyledText.h"

#include <optional>

namespace daloro {

namespace {

QString capitalizedName(MeetingLanguage language)
{
    const QLocale locale = uiLocale();
    return capitalizedFirst(displayName(language, locale), locale);
}

std::optional<ReplyTone> toneAt(int index)
{
    const auto tones = allReplyTones();
    if (index < 0 || index >= int(tones.size()))
        return std::nullopt;
    return tones[size_t(index)];
}

} // namespace

ReplyBoxModel::ReplyBoxModel(ComposerModel &composer, AppSettings &settings, ReadAloud *readAloud,
                             std::shared_ptr<Clock> clock, Copier copier, QObject *parent)
    : QObject(parent)
    , m_composer(composer)
    , m_settings(settings)
    , m_readAloud(readAloud)
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
    , m_copy(copier ? std::move(copier) : Copier(&copyToClipboard))
{
    connect(&composer, &ComposerModel::stateChanged, this, &ReplyBoxModel::composerChanged);
    connect(&composer, &ComposerModel::focusRequestsChanged, this, &ReplyBoxModel::focusRequestsChanged);
    for (auto signal : {&AppSettings::sourceLanguageChanged, &AppSettings::targetLanguageChanged}) {
        connect(&settings, signal, this, &ReplyBoxModel::languagesChanged);
        // The loading card names the meeting language as it is now; the back translation's prefix
        // names the user's.
        connect(&settings, signal, this, &ReplyBoxModel::showChanged);
    }
    connect(&settings, &AppSettings::replyToneChanged, this, &ReplyBoxModel::showChanged);
    if (readAloud)
        connect(readAloud, &ReadAloud::speakingChanged, this, &ReplyBoxModel::showChanged);
    m_toldCard = card();
}

ReplyBoxModel::~ReplyBoxModel()
{
    // The card goes with the box (its window closed): the reply it was reading stops with it.
    if (m_readAloud)
        m_readAloud->stop();
}

void ReplyBoxModel::composerChanged()
{
    // Another reply, or none: what was added and copied belongs to the old one, and so does the
    // time of its last copy.
    m_added.clear();
    m_copied = false;
    ++m_reply;
    showChanged();
}

void ReplyBoxModel::showChanged()
{
    // The composer may have changed before its listeners are all told: one of those before this
    // model (the reading stopped with the card) then reaches here first, with the new case not yet
    // told of.
    if (const Card now = card(); now != m_toldCard) {
        m_toldCard = now;
        Q_EMIT cardChanged();
    }
    Q_EMIT replyChanged();
}

QString ReplyBoxModel::header() const
{
    // One sentence, so that a language may put its parts in its own order; the bold part is marked.
    //: Above the reply box. Arguments: the meeting language (“Reply in Japanese”, in bold), then the
    //: user's language. Keep the ** marks around the part to show in bold.
    return StyledText::marked(tr("**Reply in %1** — type in %2, read it out or paste it in chat"),
                              capitalizedName(m_settings.sourceLanguage()),
                              displayName(m_settings.targetLanguage()));
}

QString ReplyBoxModel::sendTooltip() const
{
    //: Tooltip of the reply box's send button; the argument is the meeting language
    return tr("Say it in %1 (Ctrl+Return)").arg(capitalizedName(m_settings.sourceLanguage()));
}

QString ReplyBoxModel::glyph() const
{
    switch (m_settings.sourceLanguage()) {
    case MeetingLanguage::japanese:
        return QStringLiteral("あ");
    case MeetingLanguage::chinese:
        return QStringLiteral("文");
    case MeetingLanguage::korean:
        return QStringLiteral("한");
    default:
        return {};
    }
}

QString ReplyBoxModel::draftFontFamily() const
{
    return LanguageFont::family(m_settings.targetLanguage());
}

int ReplyBoxModel::focusRequests() const
{
    return m_composer.focusRequests();
}

ReplyBoxModel::Card ReplyBoxModel::card() const
{
    const auto &state = m_composer.state();
    if (!state)
        return Card::None;
    switch (state->kind) {
    case ComposerState::Kind::loading:
        return Card::Loading;
    case ComposerState::Kind::ready:
        return Card::Ready;
    case ComposerState::Kind::failed:
        return Card::Failed;
    }
    return Card::None;
}

MeetingLanguage ReplyBoxModel::replyLanguage() const
{
    // A ready reply keeps the language it was made in; while loading the card follows the settings.
    const auto &state = m_composer.state();
    return state && state->kind == ComposerState::Kind::ready ? state->language : m_settings.sourceLanguage();
}

QString ReplyBoxModel::chipText() const
{
    return nativeName(replyLanguage());
}

QString ReplyBoxModel::chipFontFamily() const
{
    return LanguageFont::family(replyLanguage());
}

QString ReplyBoxModel::loadingText() const
{
    //: While the reply is being translated; the argument is a language
    return tr("Translating into %1…").arg(displayName(m_settings.sourceLanguage()));
}

QString ReplyBoxModel::failure() const
{
    const auto &state = m_composer.state();
    return state && state->kind == ComposerState::Kind::failed ? state->message : QString();
}

QStringList ReplyBoxModel::toneLabels() const
{
    QStringList labels;
    for (ReplyTone tone : allReplyTones())
        labels.append(label(tone, replyLanguage()));
    return labels;
}

int ReplyBoxModel::toneIndex() const
{
    return int(m_settings.replyTone());
}

void ReplyBoxModel::setToneIndex(int index)
{
    if (const auto tone = toneAt(index))
        m_settings.setReplyTone(*tone);
}

const SuggestedReply *ReplyBoxModel::shownReply() const
{
    return replyAt(toneIndex());
}

const SuggestedReply *ReplyBoxModel::replyAt(int toneIndex) const
{
    const auto &state = m_composer.state();
    const auto tone = toneAt(toneIndex);
    if (!state || state->kind != ComposerState::Kind::ready || !tone)
        return nullptr;
    switch (*tone) {
    case ReplyTone::casual:
        return &state->reply.casual;
    case ReplyTone::polite:
        return &state->reply.polite;
    case ReplyTone::formal:
        return &state->reply.formal;
    }
    return nullptr;
}

QString ReplyBoxModel::replyText() const
{
    return replyTextFor(toneIndex());
}

QString ReplyBoxModel::romanization() const
{
    return romanizationFor(toneIndex());
}

QString ReplyBoxModel::meaning() const
{
    return meaningFor(toneIndex());
}

QString ReplyBoxModel::replyTextFor(int tone) const
{
    const SuggestedReply *reply = replyAt(tone);
    return reply ? reply->text : QString();
}

QString ReplyBoxModel::romanizationFor(int tone) const
{
    const SuggestedReply *reply = replyAt(tone);
    return reply ? reply->romanization.value_or(QString()) : QString();
}

QString ReplyBoxModel::meaningFor(int tone) const
{
    const SuggestedReply *reply = replyAt(tone);
    if (!reply)
        return {};
    //: On the reply card: the user's language in bold, then the reply translated back into it. Keep
    //: the ** marks.
    return StyledText::marked(tr("**Back to %1:** %2"), capitalizedName(m_settings.targetLanguage()),
                              reply->meaning);
}

bool ReplyBoxModel::canReadAloud() const
{
    return m_readAloud && shownReply() && ReadAloud::isOffered(replyLanguage());
}

bool ReplyBoxModel::reading() const
{
    const SuggestedReply *reply = shownReply();
    return m_readAloud && reply && m_readAloud->speaking() == reply->text;
}

bool ReplyBoxModel::added() const
{
    return m_added.contains(m_settings.replyTone());
}

bool ReplyBoxModel::canSend(const QString &draft) const
{
    return !loading() && !draft.trimmed().isEmpty();
}

void ReplyBoxModel::send(const QString &draft)
{
    if (canSend(draft))
        m_composer.composeReply(draft);
}

void ReplyBoxModel::close()
{
    // The card leaves showing "Stop": its case is told of before the reading's end, whichever
    // comes first.
    m_composer.close();
    if (m_readAloud)
        m_readAloud->stop();
}

void ReplyBoxModel::toggleReadAloud()
{
    if (!canReadAloud())
        return;
    if (reading())
        m_readAloud->stop();
    else
        m_readAloud->speak(replyText(), replyLanguage());
}

void ReplyBoxModel::copy()
{
    const SuggestedReply *reply = shownReply();
    if (!reply)
        return;
    m_copy(reply->text);
    m_copied = true;
    showChanged();
    m_clock->callAt(m_clock->now() + std::chrono::duration_cast<Clock::Duration>(kCopiedFor), this,
                    [this, copiedReply = m_reply] {
                        if (copiedReply != m_reply)
                            return;
                        m_copied = false;
                        showChanged();
                    });
}

void ReplyBoxModel::add()
{
    if (!shownReply() || added())
        return;
    const ReplyTone tone = m_settings.replyTone();
    m_composer.addComposedReply(tone);
    m_added.insert(tone);
    showChanged();
}

} // namespace daloro
