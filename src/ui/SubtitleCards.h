#pragma once

#include "assistant/CatchUpSummary.h"
#include "assistant/SuggestedReply.h"
#include "ui/DisplayLine.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class AppSettings;
class AskedYouModel;
class CatchUpModel;
class Clock;
class TranscriptStore;

// The rules of the subtitle cards, apart from any window so that tests can drive them.
namespace cards {

// The newest line under a card: the microphone's live text, else the meeting's, else the last
// finished line; none when there is none or it is the line `leaveOut` (a DisplayLine id).
[[nodiscard]] std::optional<DisplayLine> footerLine(const TranscriptStore &store,
                                                    const std::optional<QString> &leaveOut);
// The footer's text: the translation, else the original; "…" appended while the line is live.
[[nodiscard]] QString footerText(const DisplayLine &line);

// The tag of a speaker named in a catch-up point. The catch-up labels lines with their plain
// prompt names, so the name is matched against the prompt names of the lines, newest first; a
// match shows that line's speaker as the panel names and colours them. No match: the name itself
// in white.
[[nodiscard]] SpeakerTag tagForPromptName(const QString &name, const TranscriptStore &store);

// "Last minute", "Last 3 minutes".
[[nodiscard]] QString catchUpTitle(int minutes);
// One point as styled text: the speaker's name bold in its colour, " — ", the point; the point
// alone without a speaker. Data is escaped: it is shown, never interpreted.
[[nodiscard]] QString pointText(const CatchUpSummary::Point &point, const TranscriptStore &store);
// The remark for the user as styled text: the author's name (else "For you") bold in amber,
// " — ", the remark.
[[nodiscard]] QString forYouText(const CatchUpSummary &summary, const TranscriptStore &store);

// The question of an asked-you card: the line's translation, else its original.
[[nodiscard]] QString questionText(const Segment &segment);
// A reply chip's second line as styled text: the meaning; the romanization in italics; or both,
// joined by " · ". Escaped.
[[nodiscard]] QString replyDetail(const SuggestedReply &reply);

} // namespace cards

// What the subtitle panel's cards show and do: the catch-up card while a catch-up is under way
// or shown, else the asked-you card while the line that asked the user is still in the
// transcript, else the lines with the controls column. Also the newest line at a card's foot, the
// mascot button's catch-up and the reply chips' copying. The panel's QML binds to it; tests
// drive it without a window.
//
// Main thread. The store, the settings and the session's assistant models outlive it; either model
// may be absent, and then its card never shows. Texts of a card are kept after the card goes, so
// that it can fade out with what it showed.
class SubtitleCards : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the overlay controller")
    Q_PROPERTY(daloro::SubtitleCards::Content content READ content NOTIFY contentChanged)

    // The mascot button: offered unless translation stays on the device; enabled once the meeting
    // has a finished line.
    Q_PROPERTY(bool catchUpOffered READ catchUpOffered NOTIFY catchUpButtonChanged)
    Q_PROPERTY(bool canCatchUp READ canCatchUp NOTIFY catchUpButtonChanged)
    // The catch-up's hot key ("Ctrl+Alt+C") while the program holds it; empty otherwise.
    Q_PROPERTY(QString catchUpHotKey READ catchUpHotKey NOTIFY catchUpHotKeyChanged)

    // The catch-up card; its phase is Loading, Ready or Failed.
    Q_PROPERTY(daloro::SubtitleCards::Phase catchUpPhase READ catchUpPhase NOTIFY catchUpChanged)
    Q_PROPERTY(int catchUpMinutes READ catchUpMinutes NOTIFY catchUpChanged)
    // The spans on offer, in minutes, shortest first.
    Q_PROPERTY(QList<int> catchUpSpans READ catchUpSpans CONSTANT)
    Q_PROPERTY(QString catchUpTitle READ catchUpTitle NOTIFY catchUpChanged)
    Q_PROPERTY(QString catchUpMessage READ catchUpMessage NOTIFY catchUpChanged)
    Q_PROPERTY(QStringList catchUpPoints READ catchUpPoints NOTIFY catchUpChanged)
    Q_PROPERTY(QString forYouText READ forYouText NOTIFY catchUpChanged)
    Q_PROPERTY(bool hasQuestion READ hasQuestion NOTIFY catchUpChanged)

    // The asked-you card. `repliesPhase` is Off (suggestions off), Loading, Ready or Failed;
    // `replies` holds one {text, detail} per suggestion, detail as styled text.
    Q_PROPERTY(QString askedSpeaker READ askedSpeaker NOTIFY askedYouChanged)
    Q_PROPERTY(QString askedQuestion READ askedQuestion NOTIFY askedYouChanged)
    Q_PROPERTY(QString askedOriginal READ askedOriginal NOTIFY askedYouChanged)
    Q_PROPERTY(QString askedNote READ askedNote NOTIFY askedYouChanged)
    Q_PROPERTY(daloro::SubtitleCards::Phase repliesPhase READ repliesPhase NOTIFY askedYouChanged)
    Q_PROPERTY(QString repliesMessage READ repliesMessage NOTIFY askedYouChanged)
    Q_PROPERTY(QVariantList replies READ replies NOTIFY askedYouChanged)
    // The chip whose reply was copied last, while its feedback shows; -1 for none.
    Q_PROPERTY(int copiedIndex READ copiedIndex NOTIFY copiedIndexChanged)

    // The line at the foot of the shown card.
    Q_PROPERTY(bool hasFooter READ hasFooter NOTIFY footerChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY footerChanged)
    Q_PROPERTY(bool footerHasTag READ footerHasTag NOTIFY footerChanged)
    Q_PROPERTY(QString footerTagName READ footerTagName NOTIFY footerChanged)
    Q_PROPERTY(QColor footerTagColor READ footerTagColor NOTIFY footerChanged)

public:
    // What the panel shows: the lines with the controls, the catch-up card or the asked-you card.
    enum class Content { Lines, CatchUp, AskedYou };
    Q_ENUM(Content)
    // Where a card's request stands; Off only for replies when suggestions are off.
    enum class Phase { Off, Loading, Ready, Failed };
    Q_ENUM(Phase)

    static constexpr std::chrono::milliseconds kCopiedFeedback{1500};

    // Puts a copied reply on the clipboard.
    using Copier = std::function<void(const QString &)>;

    // Without a clock the cards keep a system clock of their own; without a copier they use the
    // desktop's clipboard.
    SubtitleCards(TranscriptStore &store, AppSettings &settings, CatchUpModel *catchUp,
                  AskedYouModel *askedYou, std::shared_ptr<Clock> clock = nullptr, Copier copier = nullptr,
                  QObject *parent = nullptr);
    ~SubtitleCards() override;

    [[nodiscard]] Content content() const { return m_content; }
    [[nodiscard]] bool catchUpOffered() const;
    [[nodiscard]] bool canCatchUp() const;
    [[nodiscard]] const QString &catchUpHotKey() const { return m_catchUpHotKey; }
    void setCatchUpHotKey(const QString &key);

    [[nodiscard]] Phase catchUpPhase() const { return m_catchUp.phase; }
    [[nodiscard]] int catchUpMinutes() const { return m_catchUp.minutes; }
    [[nodiscard]] static QList<int> catchUpSpans();
    [[nodiscard]] QString catchUpTitle() const { return cards::catchUpTitle(m_catchUp.minutes); }
    [[nodiscard]] QString catchUpMessage() const { return m_catchUp.message; }
    [[nodiscard]] QStringList catchUpPoints() const { return m_catchUp.points; }
    [[nodiscard]] QString forYouText() const { return m_catchUp.forYou; }
    [[nodiscard]] bool hasQuestion() const { return m_catchUp.question.has_value(); }

    [[nodiscard]] QString askedSpeaker() const { return m_asked.speaker; }
    [[nodiscard]] QString askedQuestion() const { return m_asked.question; }
    [[nodiscard]] QString askedOriginal() const { return m_asked.original; }
    [[nodiscard]] QString askedNote() const { return m_asked.note; }
    [[nodiscard]] Phase repliesPhase() const { return m_asked.repliesPhase; }
    [[nodiscard]] QString repliesMessage() const { return m_asked.repliesMessage; }
    [[nodiscard]] QVariantList replies() const;
    [[nodiscard]] int copiedIndex() const { return m_copied; }

    [[nodiscard]] bool hasFooter() const { return m_footer.has_value(); }
    [[nodiscard]] QString footerText() const
    {
        return m_footer ? cards::footerText(m_footer->line) : QString();
    }
    [[nodiscard]] bool footerHasTag() const { return m_footer && m_footer->tag; }
    [[nodiscard]] QString footerTagName() const;
    [[nodiscard]] QColor footerTagColor() const;

    // The mascot button: a catch-up over the span the settings hold.
    Q_INVOKABLE void startCatchUp();
    // A duration chip: another span (stored for next time); the span shown already does nothing.
    Q_INVOKABLE void chooseDuration(int minutes);
    // "Answer →": the catch-up gives way to the asked-you card of its question.
    Q_INVOKABLE void answer();
    Q_INVOKABLE void closeCatchUp();
    Q_INVOKABLE void dismissAskedYou();
    // A reply chip: its text goes to the clipboard and the chip says so for a moment.
    Q_INVOKABLE void copyReply(int index);

Q_SIGNALS:
    void contentChanged();
    void catchUpButtonChanged();
    void catchUpHotKeyChanged();
    void catchUpChanged();
    void askedYouChanged();
    void copiedIndexChanged();
    void footerChanged();

private:
    struct CatchUpView
    {
        Phase phase = Phase::Loading;
        int minutes = 1;
        QString message;
        QStringList points;
        QString forYou;
        std::optional<QUuid> question;
        bool operator==(const CatchUpView &) const = default;
    };
    struct AskedView
    {
        QString lineId; // as a DisplayLine id
        QString speaker;
        QString question;
        QString original;
        QString note;
        Phase repliesPhase = Phase::Off;
        QString repliesMessage;
        QList<SuggestedReply> replies;
        bool operator==(const AskedView &) const = default;
    };
    struct Footer
    {
        DisplayLine line;
        std::optional<SpeakerTag> tag;
        bool operator==(const Footer &) const = default;
    };

    void refresh();
    void setCopied(int index);
    [[nodiscard]] Content currentContent() const;

    TranscriptStore &m_store;
    AppSettings &m_settings;
    QPointer<CatchUpModel> m_catchUpModel;
    QPointer<AskedYouModel> m_askedYouModel;
    std::shared_ptr<Clock> m_clock;
    Copier m_copy;

    Content m_content = Content::Lines;
    CatchUpView m_catchUp;
    AskedView m_asked;
    std::optional<Footer> m_footer;
    bool m_catchUpOffered = false;
    bool m_canCatchUp = false;
    int m_copied = -1;
    QString m_catchUpHotKey;
};

} // namespace daloro
