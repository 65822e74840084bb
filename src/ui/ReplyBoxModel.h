#pragma once

#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "core/ReplyTone.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace daloro {

class AppSettings;
class ComposerModel;
class ReadAloud;
struct SuggestedReply;

// The reply box under the live meeting and its reply card: the header naming the two languages,
// whether a draft can be sent, the send button's face, and the card by the composer's state (the
// loading line, the failure, or the reply in the chosen tone with read aloud, copy and add). The
// draft itself lives in the view's text field; this model is handed it. Only a change of the
// composer's focus requests asks the field for the focus.
//
// A change of the card's case is told (cardChanged: `card`, `loading`) before anything the card shows
// is (replyChanged), whichever change comes first: the composer's own, or the reading that a new
// state stops before the composer's other listeners hear of it (the program stops the reading from
// its own connection, made before this model). A view can so hold what a leaving card shows before
// it changes: once the composer is empty the card's language falls back to the settings', and its
// reading has stopped.
//
// Main thread. The composer and the settings outlive it; reading aloud may be absent (no speech).
class ReplyBoxModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's owner")
    Q_PROPERTY(QString header READ header NOTIFY languagesChanged)
    Q_PROPERTY(QString sendTooltip READ sendTooltip NOTIFY languagesChanged)
    Q_PROPERTY(QString glyph READ glyph NOTIFY languagesChanged)
    Q_PROPERTY(QString draftFontFamily READ draftFontFamily NOTIFY languagesChanged)
    Q_PROPERTY(int focusRequests READ focusRequests NOTIFY focusRequestsChanged)
    Q_PROPERTY(daloro::ReplyBoxModel::Card card READ card NOTIFY cardChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY cardChanged)
    Q_PROPERTY(QString chipText READ chipText NOTIFY replyChanged)
    Q_PROPERTY(QString chipFontFamily READ chipFontFamily NOTIFY replyChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY replyChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY replyChanged)
    Q_PROPERTY(QStringList toneLabels READ toneLabels NOTIFY replyChanged)
    Q_PROPERTY(int toneIndex READ toneIndex WRITE setToneIndex NOTIFY replyChanged)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyChanged)
    Q_PROPERTY(QString romanization READ romanization NOTIFY replyChanged)
    Q_PROPERTY(QString meaning READ meaning NOTIFY replyChanged)
    Q_PROPERTY(bool canReadAloud READ canReadAloud NOTIFY replyChanged)
    Q_PROPERTY(bool reading READ reading NOTIFY replyChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY replyChanged)
    Q_PROPERTY(bool added READ added NOTIFY replyChanged)

public:
    enum class Card { None, Loading, Ready, Failed };
    Q_ENUM(Card)

    // How long "Copied" shows after a copy.
    static constexpr std::chrono::milliseconds kCopiedFor{1500};

    using Copier = std::function<void(const QString &)>;

    // Without a clock the system's; without a copier the desktop's clipboard.
    ReplyBoxModel(ComposerModel &composer, AppSettings &settings, ReadAloud *readAloud,
                  std::shared_ptr<Clock> clock = nullptr, Copier copier = nullptr, QObject *parent = nullptr);
    ~ReplyBoxModel() override;

    // "<b>Reply in Japanese</b> — type in English, read it out or paste it in chat": one styled
    // sentence, its arguments escaped (StyledText).
    [[nodiscard]] QString header() const;
    [[nodiscard]] QString sendTooltip() const;
    // The meeting language's badge on the send button: あ, 文, 한, or empty for the symbol.
    [[nodiscard]] QString glyph() const;
    [[nodiscard]] QString draftFontFamily() const;
    [[nodiscard]] int focusRequests() const;

    [[nodiscard]] Card card() const;
    [[nodiscard]] bool loading() const { return card() == Card::Loading; }
    [[nodiscard]] QString chipText() const;
    [[nodiscard]] QString chipFontFamily() const;
    [[nodiscard]] QString loadingText() const;
    [[nodiscard]] QString failure() const;
    [[nodiscard]] QStringList toneLabels() const;
    [[nodiscard]] int toneIndex() const;
    void setToneIndex(int index);
    [[nodiscard]] QString replyText() const;
    [[nodiscard]] QString romanization() const;
    // "<b>Back to English:</b> what it means": one styled sentence, escaped.
    [[nodiscard]] QString meaning() const;
    // The same for tone `tone` (an index of the tones), whichever is chosen: what the card showed
    // before a change of tone.
    Q_INVOKABLE QString replyTextFor(int tone) const;
    Q_INVOKABLE QString romanizationFor(int tone) const;
    Q_INVOKABLE QString meaningFor(int tone) const;
    [[nodiscard]] bool canReadAloud() const;
    [[nodiscard]] bool reading() const;
    [[nodiscard]] bool copied() const { return m_copied; }
    [[nodiscard]] bool added() const;

    // Whether `draft` can be sent: not blank, and no reply being made.
    Q_INVOKABLE bool canSend(const QString &draft) const;
    // Sends `draft` when it can be; the draft stays in the field.
    Q_INVOKABLE void send(const QString &draft);
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggleReadAloud();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void add();

Q_SIGNALS:
    void languagesChanged();
    void focusRequestsChanged();
    void cardChanged();
    void replyChanged();

private:
    void composerChanged();
    // Tells of a change of what the card shows, after a change of its case when there was one.
    void showChanged();
    [[nodiscard]] const SuggestedReply *shownReply() const;
    [[nodiscard]] const SuggestedReply *replyAt(int toneIndex) const;
    [[nodiscard]] MeetingLanguage replyLanguage() const;

    ComposerModel &m_composer;
    AppSettings &m_settings;
    QPointer<ReadAloud> m_readAloud;
    std::shared_ptr<Clock> m_clock;
    Copier m_copy;
    // The case last told of (cardChanged).
    Card m_toldCard = Card::None;
    // Each copy shows "Copied" for kCopiedFor; the first reset ends it even after a second copy of
    // the same reply. Another reply starts without it, and an older reply's reset leaves it alone.
    bool m_copied = false;
    // Counts the composer's states: which reply a copy's reset belongs to.
    quint64 m_reply = 0;
    QSet<ReplyTone> m_added;
};

} // namespace daloro
