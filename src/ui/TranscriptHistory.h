#pragma once

#include "ui/MeetingCommands.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace daloro {

class LiveMeetingStatus;
class MeetingSidebarModel;
class MeetingSummaryPage;
class SavedMeetingPage;
class TranscriptViewModel;

// The meeting history's side of the transcript window: the sidebar, the live meeting's title and
// status line and its summary page, and the page of the saved meeting selected, made anew for each
// meeting id (so a new meeting starts from fresh page state, while a republish of the same meeting
// keeps it). The live summary page copies the meeting's lines only while the Summary tab shows.
//
// Made with the window's view model, which owns it; main thread. The models it reads outlive it.
class TranscriptHistory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window router")
    Q_PROPERTY(daloro::MeetingSidebarModel *sidebar READ sidebar CONSTANT)
    Q_PROPERTY(daloro::LiveMeetingStatus *liveStatus READ liveStatus CONSTANT)
    Q_PROPERTY(daloro::MeetingSummaryPage *liveSummary READ liveSummary CONSTANT)
    Q_PROPERTY(daloro::SavedMeetingPage *savedPage READ savedPage NOTIFY savedPageChanged)
    Q_PROPERTY(QString liveTitle READ liveTitle NOTIFY liveTitleChanged)
    Q_PROPERTY(bool liveUntitled READ liveUntitled NOTIFY liveTitleChanged)

public:
    TranscriptHistory(TranscriptViewModel &view, MeetingCommands commands, QObject *parent = nullptr);
    ~TranscriptHistory() override;

    // Tests fix the locale and the zone of every date and time shown.
    void setTimeTexts(const QString &locale, const QTimeZone &zone);

    [[nodiscard]] MeetingSidebarModel *sidebar() const { return m_sidebar.get(); }
    [[nodiscard]] LiveMeetingStatus *liveStatus() const { return m_liveStatus.get(); }
    [[nodiscard]] MeetingSummaryPage *liveSummary() const { return m_liveSummary.get(); }
    [[nodiscard]] SavedMeetingPage *savedPage() const { return m_savedPage.get(); }
    [[nodiscard]] QString liveTitle() const;
    [[nodiscard]] bool liveUntitled() const;

    // The meeting the composition root selected: none (or the live meeting's id) for the live one.
    void setSelectedMeeting(const std::optional<QUuid> &id);
    // The live title header's rename.
    Q_INVOKABLE void renameLive(const QString &title);

Q_SIGNALS:
    void savedPageChanged();
    void liveTitleChanged();

private:
    // The live summary page's actions, as the setting "On-device translation only" allows them now.
    void setLiveActions();
    void showLiveSummary();

    TranscriptViewModel &m_view;
    MeetingCommands m_commands;
    std::unique_ptr<MeetingSidebarModel> m_sidebar;
    std::unique_ptr<LiveMeetingStatus> m_liveStatus;
    std::unique_ptr<MeetingSummaryPage> m_liveSummary;
    std::unique_ptr<SavedMeetingPage> m_savedPage;
    // Kept for the pages made later.
    std::optional<std::pair<QString, QTimeZone>> m_timeTexts;
};

} // namespace daloro
