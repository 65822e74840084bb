// The correction toast's texts and timing on the fake clock, over the real voice side.

#include "session/VoiceSessionSupport.h"
#include "ui/CorrectionToastModel.h"

#include <QSignalSpy>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;
using Outcome = SpeakerCorrection::Outcome;

// The message is HTML, not Markdown: angle brackets and ampersands in a name are escaped, so a
// typed "&amp;" becomes "&amp;amp;", while asterisks and link brackets stay as they are.
TEST(CorrectionToastTextTest, NamesAreEscapedInsideTheBoldAndCountsJoinedOnlyWhenKnown)
{
    const QString tricky = QStringLiteral("**A** <i>&amp;</i> [x](http://e)");
    const QString shown = QStringLiteral("**A** &lt;i&gt;&amp;amp;&lt;/i&gt; [x](http://e)");
    // The name "%1 & %2" checks that placeholders inside a name are shown as text and not filled
    // in by a later substitution.
    const struct
    {
        Outcome outcome;
        QString text;
    } messages[] = {
        {Outcome::named(tricky), QStringLiteral("Got it — that's <b>%1</b>.").arg(shown)},
        {Outcome::notThem(tricky), QStringLiteral("Got it — not <b>%1</b>.").arg(shown)},
        {Outcome::named(QStringLiteral("%1 & %2")), QStringLiteral("Got it — that's <b>%1 &amp; %2</b>.")},
        {Outcome::someoneNew(), QStringLiteral("Got it — that's someone new.")},
    };
    for (const auto &m : messages)
        EXPECT_EQ(toast::message(m.outcome), m.text);

    // Without a sample count the part about the voice is left out altogether; the noun follows the
    // number, "3 lines" but "1 line".
    EXPECT_EQ(toast::detail(3, std::nullopt), QStringLiteral("Relabelled 3 lines"));
    EXPECT_EQ(toast::detail(1, 5), QStringLiteral("Relabelled 1 line · voice now has 5 samples"));
}

// The model shares the session's fake clock, so a test corrects the line, moves the time with
// pass() and reads both sides: what the toast shows and whether the session still holds the
// correction.
class CorrectionToastTest : public VoiceSessionTest
{
protected:
    void SetUp() override
    {
        VoiceSessionTest::SetUp();
        startListening();
        line = say(QStringLiteral("1"));
        // Built before any correction is made, so the toast has to appear through the model's own
        // reaction to the session.
        toastModel = std::make_unique<CorrectionToastModel>(voices, clock);
    }

    void correct(const QString &name)
    {
        voices->correctSpeaker(line, Outcome::named(name), false);
        ASSERT_TRUE(voices->lastCorrection());
    }

    void pass(Clock::Duration duration)
    {
        clock->advance(duration);
        // Lets anything the advance left in the event queue run before the test reads the state.
        QCoreApplication::processEvents();
    }

    // Every correct() goes to this same line, so a second call replaces the first correction.
    Segment line;
    std::unique_ptr<CorrectionToastModel> toastModel;
};

TEST_F(CorrectionToastTest, ItGoesSevenSecondsAfterItAppearedOrThePointerLeftNeverWhileHovered)
{
    correct(QStringLiteral("Anna"));
    EXPECT_TRUE(toastModel->shown());
    pass(6s);
    toastModel->setHovered(true);
    pass(60s);
    EXPECT_TRUE(toastModel->shown());
    toastModel->setHovered(false);
    // Only one of the first seven seconds was left when the pointer came; still being shown here
    // proves that leaving starts a full seven again.
    pass(7s - 1ns);
    EXPECT_TRUE(toastModel->shown());
    pass(1ns);
    EXPECT_FALSE(toastModel->shown());
    // Running out also clears the correction in the session, not just the toast.
    EXPECT_FALSE(voices->lastCorrection());
    // Leaving keeps what it said, for its way out.
    EXPECT_EQ(toastModel->message(), QStringLiteral("Got it — that's <b>Anna</b>."));
}

TEST_F(CorrectionToastTest, AReplacementRestartsTheTimerAndIsNeverDismissedThroughTheOldOne)
{
    correct(QStringLiteral("Anna"));
    const QString first = toastModel->correctionId();
    pass(5s);
    correct(QStringLiteral("Bea"));
    EXPECT_NE(toastModel->correctionId(), first);
    EXPECT_EQ(toastModel->message(), QStringLiteral("Got it — that's <b>Bea</b>."));
    pass(2s); // the first one's seven seconds
    EXPECT_TRUE(toastModel->shown());
    // The old toast's dismissal reaching the session late changes nothing either.
    voices->dismissCorrection(QUuid(first));
    EXPECT_TRUE(toastModel->shown());
    // Bea's toast has had two seconds already, so these five complete its own seven.
    pass(5s);
    EXPECT_FALSE(toastModel->shown());
}

TEST_F(CorrectionToastTest, UndoRemovesItAtOnceAndTheExitKeepsItsText)
{
    correct(QStringLiteral("Anna"));
    // Attached after the correction, so it counts only text changes caused by the undo.
    QSignalSpy texts(toastModel.get(), &CorrectionToastModel::textsChanged);
    toastModel->undo();
    // The clock has not moved and no events were processed: undo takes effect within the call.
    EXPECT_FALSE(voices->lastCorrection());
    EXPECT_FALSE(toastModel->shown());
    EXPECT_EQ(texts.count(), 0);
    EXPECT_EQ(toastModel->message(), QStringLiteral("Got it — that's <b>Anna</b>."));
    EXPECT_EQ(toastModel->detail(), QStringLiteral("Relabelled 1 line"));
    // Nothing left to dismiss later.
    pass(10s);
    EXPECT_FALSE(toastModel->shown());
}

} // namespace
} // namespace daloro::test
