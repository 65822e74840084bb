#pragma once

#include "ViewTestSupport.h"
#include "session/SessionTestSupport.h"
#include "ui/TranscriptViewModel.h"

#include <QTest>

namespace daloro::test {

// Types ASCII text into the window's focused item, one key at a time.
inline void typeText(QWindow &window, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(&window, *c);
}

// A saved meeting's line, bookmarked or not (absent).
inline SavedMeeting::Line savedLine(const QDateTime &when, const QString &speaker, const QString &original,
                                    const QString &translation, AudioSource source = AudioSource::meeting,
                                    bool bookmarked = false)
{
    SavedMeeting::Line line;
    line.timestamp = when;
    line.source = source;
    line.speaker = speaker;
    line.original = original;
    line.translation = translation;
    if (bookmarked)
        line.bookmarked = true;
    return line;
}

// The transcript window's view model over a session fixture (`Session`: SessionTest, or one with
// the voice side) with fake engines, its application commands counted, and the window itself when
// a case opens it. The setup is done and the account has its profile (a start reads the account),
// so no sheet covers it.
template<class Session> class TranscriptWindowFixture : public Session
{
protected:
    void SetUp() override
    {
        Session::SetUp();
        if (this->HasFatalFailure())
            return;
        this->appSettings->setCompletedSetup(2);
        this->appSettings->setRecognizeVoices(false);
        giveSavedProfile(this->backend);
        view = std::make_unique<TranscriptViewModel>(windowServices());
    }
    void TearDown() override
    {
        window.reset();
        view.reset();
        Session::TearDown();
    }

    TranscriptWindowServices windowServices()
    {
        TranscriptWindowServices services;
        services.store = &this->transcript;
        services.session = this->controller.get();
        services.settings = this->appSettings.get();
        services.auth = this->store.get();
        services.account = this->model.get();
        services.archive = this->archive.get();
        services.voiceProfiles = this->voiceProfiles.get();
        services.permissions = &this->permissions;
        services.clock = this->clock;
        services.startListening = [this] { ++starts; };
        services.toggleListening = [this] { ++toggles; };
        services.selectMeeting = [this](const std::optional<QUuid> &id) { selected.append(id); };
        return services;
    }

    // The window over the view model, shown at that size.
    QQuickWindow &open(int width = 1320, int height = 720)
    {
        window = views.window(QStringLiteral("Daloro.Transcript"), QStringLiteral("TranscriptWindow"),
                              {{QStringLiteral("view"), QVariant::fromValue(view.get())},
                               {QStringLiteral("app"), QVariant::fromValue<QObject *>(&app)}});
        window->resize(width, height);
        window->show();
        return *window;
    }

    ViewHarness views;
    QObject app;
    std::unique_ptr<TranscriptViewModel> view;
    WindowPtr window;
    int starts = 0;
    int toggles = 0;
    QList<std::optional<QUuid>> selected;
};

using TranscriptSessionTest = TranscriptWindowFixture<SessionTest>;

} // namespace daloro::test
