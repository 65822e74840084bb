#pragma once

#include "core/TimeTexts.h"
#include "session/SummaryModel.h"
#include "transcript/SavedMeeting.h"
#include "transcript/TranscriptExporter.h"
#include "ui/ThemeColor.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace daloro {

// One person of a summary's header or an action item's owner.
struct Participant
{
    QString name;
    ThemeColor color = ThemeColor::accent;
    bool isYou = false;
    // The text the avatar's initial is taken from, when not the name.
    std::optional<QString> initialFrom;

    bool operator==(const Participant &) const = default;
};

// The rules of a meeting's summary page, as functions of the meeting and the user's names, apart
// from any view so that tests can hold them.
namespace summarypage {

// The people who spoke, in the order they first spoke (names compared whole, case-sensitive);
// the user last when any line is theirs.
[[nodiscard]] QList<Participant> participants(const SavedMeeting &meeting, const QStringList &userNames);
// The user: the first of their names that starts with an ASCII character, else the first, else
// "You".
[[nodiscard]] Participant you(const QStringList &userNames);
// An action item's owner: none for none; the user for "Me" (or the localised label of the user's
// lines), shown as "You" with the initial of the user's name; anyone else by name.
[[nodiscard]] std::optional<Participant> owner(const std::optional<QString> &owner,
                                               const QStringList &userNames);
// What the person's avatar shows: the monogram of `initialFrom`, else of the name ("Speaker 3"
// shows 3).
[[nodiscard]] QString monogram(const Participant &person);
// A bullet as styled text: the escaped text and, when its line exists, a space and the line's
// clock time as a "tovi-line:<index>" link.
[[nodiscard]] QString bulletText(const MeetingSummary::Item &item, const SavedMeeting &meeting,
                                 const TimeTexts &texts, const QColor &linkColor);
// The clock time of line `index`; none outside the meeting.
[[nodiscard]] std::optional<QString> lineTime(const SavedMeeting &meeting, std::optional<qint64> index,
                                              const TimeTexts &texts);
// The line index a bullet's link names; none for any other address (which is ignored, never opened).
[[nodiscard]] std::optional<qint64> lineOfLink(const QString &link);
// The action items as a checklist: one Markdown task line each, joined by line feeds.
[[nodiscard]] QString checklist(const MeetingSummary &summary);
// What "Share…" sends: "# title", the date line, a blank line, the summary as Markdown.
[[nodiscard]] QString sharedMarkdown(const SavedMeeting &meeting, const MeetingSummary &summary,
                                     const TimeTexts &texts);
// The page is narrow below 640 px: only then do Decisions and Still open stack.
[[nodiscard]] constexpr bool isNarrow(qreal width)
{
    return width < 640;
}

} // namespace summarypage

// The summary page of one meeting (saved or live), as its view reads it: the state of its summary,
// the header's people and date line, and each section's rows with their line links and owners.
// The page owns no model: summarising, renaming, ticking, showing a line and drafting a reply go
// out through the actions its embedder sets, and the embedder hands it the meeting and the state
// again when they change.
//
// Main thread.
class MeetingSummaryPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting pages")
    Q_PROPERTY(daloro::MeetingSummaryPage::Content content READ content NOTIFY changed)
    Q_PROPERTY(daloro::MeetingSummaryPage::Pill pill READ pill NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(bool canSummarize READ canSummarize NOTIFY changed)
    Q_PROPERTY(bool hasLines READ hasLines NOTIFY changed)
    Q_PROPERTY(bool olderForm READ olderForm NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool untitled READ untitled NOTIFY changed)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
    // The meeting's languages, as the language chips take them ("ja", "en").
    Q_PROPERTY(QString sourceLanguage READ sourceLanguage NOTIFY changed)
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY changed)
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QVariantList participants READ participantList NOTIFY changed)
    Q_PROPERTY(QVariantList keyPoints READ keyPoints NOTIFY changed)
    Q_PROPERTY(QVariantList decisions READ decisions NOTIFY changed)
    Q_PROPERTY(QVariantList openQuestions READ openQuestions NOTIFY changed)
    Q_PROPERTY(QVariantList forYou READ forYou NOTIFY changed)
    Q_PROPERTY(QVariantList actionItems READ actionItems NOTIFY changed)
    Q_PROPERTY(bool canDraftReply READ canDraftReply NOTIFY changed)
    Q_PROPERTY(QString checklist READ checklist NOTIFY changed)
    Q_PROPERTY(QString sharedMarkdown READ sharedMarkdown NOTIFY changed)
    // The colour of the bullets' time links, as the view's appearance draws it.
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY changed)

public:
    enum class Content { Offer, Loading, Failed, Ready };
    Q_ENUM(Content)
    enum class Pill { None, Loading, Failed, Ready, Covers };
    Q_ENUM(Pill)

    struct Actions
    {
        // None while summaries are off (translation on the device only).
        std::function<void()> summarize;
        std::function<void(const QString &)> rename;
        std::function<void(qsizetype, bool)> setActionItem;
        std::function<void(qint64)> showLine;
        // None where the page offers no reply drafting; the item's line, if any.
        std::function<void(std::optional<qint64>)> draftReply;
        // "Save as Markdown…": asks where and writes the text.
        std::function<void(const QString &text, const std::optional<QDateTime> &start,
                           TranscriptExporter::Format format)>
            saveToFile;
    };

    explicit MeetingSummaryPage(QObject *parent = nullptr);
    ~MeetingSummaryPage() override;

    void setTimeTexts(const QString &locale, const QTimeZone &zone);
    void setActions(Actions actions);
    void show(const SavedMeeting &meeting, const std::optional<SummaryState> &state,
              const QStringList &userNames);

    [[nodiscard]] Content content() const;
    [[nodiscard]] Pill pill() const;
    [[nodiscard]] QString pillText() const;
    [[nodiscard]] bool canSummarize() const { return bool(m_actions.summarize); }
    [[nodiscard]] bool hasLines() const { return !m_meeting.lines.isEmpty(); }
    [[nodiscard]] bool olderForm() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool untitled() const { return !m_meeting.title; }
    [[nodiscard]] QString dateLine() const;
    [[nodiscard]] QString sourceLanguage() const { return toString(m_meeting.sourceLanguage); }
    [[nodiscard]] QString targetLanguage() const { return toString(m_meeting.targetLanguage); }
    [[nodiscard]] QString overview() const;
    [[nodiscard]] QString failure() const;
    [[nodiscard]] QVariantList participantList() const;
    [[nodiscard]] QVariantList keyPoints() const;
    [[nodiscard]] QVariantList decisions() const;
    [[nodiscard]] QVariantList openQuestions() const;
    [[nodiscard]] QVariantList forYou() const;
    [[nodiscard]] QVariantList actionItems() const;
    [[nodiscard]] bool canDraftReply() const { return bool(m_actions.draftReply); }
    [[nodiscard]] QString checklist() const;
    [[nodiscard]] QString sharedMarkdown() const;
    [[nodiscard]] const QColor &linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);

    Q_INVOKABLE void summarize();
    Q_INVOKABLE void rename(const QString &title);
    // The check box of action item `index`: ticks an open item, unticks a done one.
    Q_INVOKABLE void toggleActionItem(int index);
    // A bullet's time link ("tovi-line:<index>"); any other address is logged and ignored.
    Q_INVOKABLE void openLink(const QString &link);
    Q_INVOKABLE void showLine(qint64 index);
    // "Draft a reply →" of item `index` for the user.
    Q_INVOKABLE void draftReply(int index);
    // The copy button: the checklist to the clipboard. "Share…": the shared Markdown copied or saved.
    Q_INVOKABLE void copyChecklist();
    Q_INVOKABLE void copyMarkdown();
    Q_INVOKABLE void saveMarkdown();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] const MeetingSummary *ready() const;
    [[nodiscard]] QVariantList bullets(const QList<MeetingSummary::Item> &items) const;

    std::unique_ptr<TimeTexts> m_texts;
    Actions m_actions;
    SavedMeeting m_meeting;
    std::optional<SummaryState> m_state;
    QStringList m_userNames;
    QColor m_linkColor = ThemeColor::link.light();
};

} // namespace daloro
