#include "ui/CorrectionToastModel.h"

#include "session/SessionVoices.h"
#include "ui/StyledText.h"

namespace daloro {

namespace toast {

QString message(const SpeakerCorrection::Outcome &outcome)
{
    switch (outcome.kind) {
    case SpeakerCorrection::Outcome::Kind::named:
        return StyledText::marked(
            //: After the user said who a speaker is; the name shows in bold
            CorrectionToastModel::tr("Got it — that's **%1**."), outcome.text);
    case SpeakerCorrection::Outcome::Kind::notThem:
        return StyledText::marked(
            //: After the user said a speaker isn't who they were recognized as; the name in bold
            CorrectionToastModel::tr("Got it — not **%1**."), outcome.text);
    case SpeakerCorrection::Outcome::Kind::someoneNew:
        break;
    }
    //: After the user moved a line to a new speaker
    return StyledText::marked(CorrectionToastModel::tr("Got it — that's someone new."));
}

QString detail(int lines, std::optional<int> samples)
{
    //: How many transcript lines a speaker correction changed
    QString text = CorrectionToastModel::tr("Relabelled %n lines", nullptr, lines);
    if (samples)
        text += QStringLiteral(" · ") +
                //: How many voice samples a person's saved voice has
                CorrectionToastModel::tr("voice now has %n samples", nullptr, *samples);
    return text;
}

} // namespace toast

CorrectionToastModel::CorrectionToastModel(SessionVoices *voices, std::shared_ptr<const Clock> clock,
                                           QObject *parent)
    : QObject(parent)
    , m_voices(voices)
    , m_clock(std::move(clock))
{
    if (m_voices)
        connect(m_voices, &SessionVoices::lastCorrectionChanged, this, &CorrectionToastModel::follow);
    follow();
}

void CorrectionToastModel::follow()
{
    const auto &correction = m_voices ? m_voices->lastCorrection() : std::optional<SpeakerCorrection>();
    if (!correction) {
        dropTimer();
        if (m_shown) {
            m_shown = false;
            Q_EMIT shownChanged();
        }
        return;
    }
    if (correction->id != m_id) {
        m_id = correction->id;
        m_message = toast::message(correction->outcome);
        m_detail = toast::detail(correction->lines, correction->samples);
        Q_EMIT textsChanged();
        restartTimer();
    }
    if (!m_shown) {
        m_shown = true;
        Q_EMIT shownChanged();
    }
}

// The timer may be what leads here (its dismissal clears the correction): its context goes on the
// next turn, and a timer already due checks that it is still the current one.
void CorrectionToastModel::dropTimer()
{
    if (m_timer)
        m_timer.release()->deleteLater();
}

void CorrectionToastModel::restartTimer()
{
    dropTimer();
    if (m_hovered || m_id.isNull())
        return;
    m_timer = std::make_unique<QObject>();
    QObject *timer = m_timer.get();
    const QUuid id = m_id;
    m_clock->callAt(m_clock->now() + kDismissAfter, timer, [this, timer, id] {
        if (m_timer.get() == timer && m_voices)
            m_voices->dismissCorrection(id);
    });
}

void CorrectionToastModel::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
    if (m_shown)
        restartTimer();
}

void CorrectionToastModel::undo()
{
    if (m_voices)
        m_voices->undoLastCorrection();
}

} // namespace daloro
