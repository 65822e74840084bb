/*
 * Checks the list that tells the user whether a meeting can start: three rows, for account,
 * translation pack and audio source, each with a detail text and a status. The first test goes
 * through the session controller, changing the account, the fake translation engine, the settings
 * and a fake sound server, and reading the rows after each step. The second calls Readiness::items
 * directly with plain inputs, one case per outcome. The steps of the first test build on each
 * other, so the state one leaves behind matters to the next.
 */
#include "session/Readiness.h"
#include "SessionTestSupport.h"

#include <algorithm>
#include <functional>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

TEST_F(SessionTest, TheReadinessListFollowsTheAccountThePackAndTheSources)
{
    using Status = ReadinessItem::Status;
    // Asks the controller anew on each call, so it shows the current row, unlike the `items` copy
    // below, which keeps the state at launch.
    const auto row = [&](int i) { return controller->readinessItems().at(i); };
    // Right after launch: the account loads, the pack is not checked yet.
    const auto items = controller->readinessItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, QStringLiteral("account"));
    EXPECT_EQ(items[1].id, QStringLiteral("pack"));
    EXPECT_EQ(items[2].id, QStringLiteral("audio"));
    EXPECT_EQ(items[1],
              (ReadinessItem{QStringLiteral("pack"), QStringLiteral("English → Spanish translation pack"),
                             QStringLiteral("Checking…"), Status::checking}));
    // Before the account has loaded the detail is the address alone; plan and remaining time are
    // added after it by load().
    EXPECT_EQ(items[0].detail, kAnn);

    await(model->load());
    EXPECT_EQ(row(0).status, Status::ready);
    EXPECT_TRUE(row(0).detail.startsWith(kAnn + QStringLiteral(" · ")));
    EXPECT_TRUE(row(0).detail.endsWith(QStringLiteral(" left")));

    struct Pack
    {
        TranslationPackStatus status;
        const char *detail;
        Status rowStatus;
    };
    // A pack that is not installed gives `optional`, not `missing`: only instant translation is
    // off without it.
    const Pack packs[] = {
        {TranslationPackStatus::installed, "Installed", Status::ready},
        {TranslationPackStatus::supported, "Not downloaded: instant translation is off until it is",
         Status::optional},
        {TranslationPackStatus::unsupported, "Not available for this pair: instant translation is off",
         Status::optional},
    };
    for (const Pack &p : packs) {
        translation->status = p.status;
        // The pack row is checked after an explicit refresh, which makes the controller ask the
        // engine for its new status.
        run(controller->refreshTranslationPack());
        EXPECT_EQ(row(1).detail, QString::fromUtf8(p.detail));
        EXPECT_EQ(row(1).status, p.rowStatus);
    }

    struct Audio
    {
        bool meeting;
        bool mic;
        const char *detail;
        Status status;
    };
    const Audio audio[] = {
        {true, true, "Meeting audio and Microphone", Status::ready},
        {true, false, "Meeting audio", Status::ready},
        {false, true, "Microphone", Status::ready},
        {false, false, "Turn on Meeting audio or Microphone in the toolbar", Status::missing},
    };
    for (const Audio &a : audio) {
        // No refresh is called here: the audio row must follow the settings by itself.
        appSettings->setCaptureMeeting(a.meeting);
        appSettings->setCaptureMic(a.mic);
        EXPECT_EQ(row(2), (ReadinessItem{QStringLiteral("audio"), QStringLiteral("Audio source"),
                                         QString::fromUtf8(a.detail), a.status}));
    }

    // The sound server stops answering, and answers again: the row follows, and says so.
    FakeSoundServer sound;
    permissions.sound = &sound;
    // The controller is made anew after the fake server is put in place, so that it is built with
    // the server it has to follow.
    controller.reset();
    makeController();
    int changes = 0;
    QObject::connect(controller.get(), &SessionController::soundServerChanged, controller.get(),
                     [&] { ++changes; });
    // The last audio case left both sources off. The row would then ask for a source instead of
    // naming the sound server's problem.
    appSettings->setCaptureMeeting(true);
    sound.setProblem(QStringLiteral("No sound server answers."));
    EXPECT_EQ(row(2), (ReadinessItem{QStringLiteral("audio"), QStringLiteral("Audio source"),
                                     QStringLiteral("No sound server answers."), Status::missing}));
    sound.setProblem(std::nullopt);
    EXPECT_EQ(row(2).status, Status::ready);
    // One signal for the problem appearing and one for it going away.
    EXPECT_EQ(changes, 2);
    // The fake server lives only in this test body, so the controller using it goes first, then
    // the pointer is cleared and a controller without it is made for the remaining steps.
    controller.reset();
    permissions.sound = nullptr;
    makeController();

    store->signOutLocally();
    EXPECT_EQ(row(0),
              (ReadinessItem{QStringLiteral("account"), QStringLiteral("Account"),
                             QStringLiteral("Sign in with Google or email to start"), Status::missing}));
}

// The rule itself, over plain inputs: each row reads only its own.
TEST(ReadinessRule, EachRowFollowsItsOwnInputs)
{
    using Status = ReadinessItem::Status;
    // The baseline every case starts from: signed in, pack installed, meeting audio on. Fields not
    // set here keep their defaults, and cases rely on that: "meeting audio" changes nothing and
    // expects no microphone in the text.
    Readiness::Inputs ready;
    ready.signedIn = true;
    ready.email = QStringLiteral("ann@example.com");
    ready.pairLabel = QStringLiteral("English → Spanish");
    ready.pack = TranslationPackStatus::installed;
    ready.captureMeeting = true;

    const QString pack = QStringLiteral("English → Spanish translation pack");
    struct Case
    {
        const char *name;
        // Applied to a copy of the baseline; an empty body means the baseline itself gives the
        // expected row.
        std::function<void(Readiness::Inputs &)> change;
        // Its id also selects which of the three rows is compared.
        ReadinessItem expected;
    };
    const Case cases[] = {
        {"signed out",
         [](auto &in) { in.signedIn = false; },
         {QStringLiteral("account"), QStringLiteral("Account"),
          QStringLiteral("Sign in with Google or email to start"), Status::missing}},
        {"signed in, account not loaded",
         [](auto &) {},
         {QStringLiteral("account"), QStringLiteral("Signed in"), QStringLiteral("ann@example.com"),
          Status::ready}},
        {"account loaded",
         [](auto &in) {
             in.planName = QStringLiteral("Pro");
             // 1500 seconds are 25 minutes. The expected text is built with formatMinutes too, so
             // this case fixes where the time stands in the detail, not how it is worded.
             in.secondsRemaining = 1500;
         },
         {QStringLiteral("account"), QStringLiteral("Signed in"),
          QStringLiteral("ann@example.com · Pro, %1 left").arg(formatMinutes(1500)), Status::ready}},
        {"pack not checked",
         [](auto &in) { in.pack.reset(); },
         {QStringLiteral("pack"), pack, QStringLiteral("Checking…"), Status::checking}},
        {"pack installed",
         [](auto &) {},
         {QStringLiteral("pack"), pack, QStringLiteral("Installed"), Status::ready}},
        {"pack missing",
         [](auto &in) { in.pack = TranslationPackStatus::supported; },
         {QStringLiteral("pack"), pack,
          QStringLiteral("Not downloaded: instant translation is off until it is"), Status::optional}},
        {"pair unsupported",
         [](auto &in) { in.pack = TranslationPackStatus::unsupported; },
         {QStringLiteral("pack"), pack,
          QStringLiteral("Not available for this pair: instant translation is off"), Status::optional}},
        {"meeting audio",
         [](auto &) {},
         {QStringLiteral("audio"), QStringLiteral("Audio source"), QStringLiteral("Meeting audio"),
          Status::ready}},
        {"both sources",
         [](auto &in) { in.captureMic = true; },
         {QStringLiteral("audio"), QStringLiteral("Audio source"),
          QStringLiteral("Meeting audio and Microphone"), Status::ready}},
        {"microphone only",
         [](auto &in) {
             // The baseline has meeting audio on, so it must be switched off to leave the
             // microphone alone.
             in.captureMeeting = false;
             in.captureMic = true;
         },
         {QStringLiteral("audio"), QStringLiteral("Audio source"), QStringLiteral("Microphone"),
          Status::ready}},
        {"no source",
         [](auto &in) { in.captureMeeting = false; },
         {QStringLiteral("audio"), QStringLiteral("Audio source"),
          QStringLiteral("Turn on Meeting audio or Microphone in the toolbar"), Status::missing}},
        // No sound server answers: no capture could start, so the row says why instead of a check.
        {"no sound server",
         [](auto &in) { in.soundServerProblem = QStringLiteral("No sound server answers."); },
         {QStringLiteral("audio"), QStringLiteral("Audio source"), QStringLiteral("No sound server answers."),
          Status::missing}},
        {"no source and no sound server",
         [](auto &in) {
             // With both problems present the missing source wins: the row shows what the user can
             // turn on, and the sound server's message does not appear.
             in.captureMeeting = false;
             in.soundServerProblem = QStringLiteral("No sound server answers.");
         },
         {QStringLiteral("audio"), QStringLiteral("Audio source"),
          QStringLiteral("Turn on Meeting audio or Microphone in the toolbar"), Status::missing}},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so that no change carries over into the next.
        Readiness::Inputs inputs = ready;
        c.change(inputs);
        const QList<ReadinessItem> items = Readiness::items(inputs);
        ASSERT_EQ(items.size(), 3) << c.name;
        // Found by id rather than position, so the order of rows is left to the test above. The
        // other two rows are not compared.
        const auto row = std::find_if(items.cbegin(), items.cend(),
                                      [&](const ReadinessItem &item) { return item.id == c.expected.id; });
        // Has to stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(row, items.cend()) << c.name;
        EXPECT_EQ(*row, c.expected) << c.name;
    }
}
