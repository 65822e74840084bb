#include "AppModelTestSupport.h"

#include "core/HotKeys.h"
#include "platform/X11HotKeys.h"
#include "support/LogCapture.h"

namespace daloro::test {
namespace {

// Hot keys that press themselves: they keep what the model binds, as a desktop's would.
class PressableHotKeys final : public HotKeys
{
public:
    void bind(QList<Binding> bindings) override
    {
        m_bindings = std::move(bindings);
        Q_EMIT grabsChanged();
    }
    [[nodiscard]] QStringList grabbed() const override
    {
        QStringList out;
        for (const Binding &binding : m_bindings)
            if (!m_taken.contains(binding.letter))
                out.append(keyText(binding.letter));
        return out;
    }
    // Another program holds the key of `letter` from now on, as found at a regrab.
    void take(char letter)
    {
        m_taken.append(letter);
        Q_EMIT grabsChanged();
    }
    // Runs the action bound to `letter`; false when none is.
    bool press(char letter) const
    {
        for (const Binding &binding : m_bindings) {
            if (binding.letter == letter) {
                binding.action();
                return true;
            }
        }
        return false;
    }

private:
    QList<Binding> m_bindings;
    QList<char> m_taken;
};

// The tests' offscreen platform has no display of its own: nothing is grabbed, and that is said once.
TEST(X11HotKeys, OnTheOffscreenPlatformNoHotKeyIsGrabbedAndTheLogSaysSo)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    LogCapture log;
    EXPECT_EQ(X11HotKeys::open(), nullptr);
    EXPECT_EQ(log.lines().filter(QStringLiteral("no global hot keys")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Qt platform \"offscreen\"")));
}

// The subtitles name a key in their tooltips only while this program holds it: a key another
// program took does nothing here.
TEST_F(AppModelTest, TheSubtitlesAreGivenTheKeysTheProgramHoldsAndLoseOneAnotherProgramTakes)
{
    PressableHotKeys keys;
    AppServices withKeys = services();
    withKeys.hotKeys = &keys;
    model = std::make_unique<AppModel>(
        AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()), withKeys);
    settle();
    const auto &panel = static_cast<const SubtitlesState &>(model->subtitles());
    EXPECT_EQ(panel.listeningHotKey, QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(panel.subtitlesHotKey, QStringLiteral("Ctrl+Alt+S"));
    EXPECT_EQ(panel.catchUpHotKey, QStringLiteral("Ctrl+Alt+C"));

    keys.take('s');
    EXPECT_EQ(panel.subtitlesHotKey, QString());
    EXPECT_EQ(panel.catchUpHotKey, QStringLiteral("Ctrl+Alt+C"));
    keys.take('t');
    EXPECT_EQ(panel.listeningHotKey, QString());
    EXPECT_EQ(panel.subtitlesHotKey, QString());
    // The keys outlive the model, as the program's do.
    closeModel();
}

// The model binds Ctrl+Alt+T, S and C to its commands on the keys it is given, and leaves none
// bound to itself when it goes.
TEST_F(AppModelTest, TheModelBindsItsThreeCommandsToTheKeysItIsGivenAndReleasesThemWhenItGoes)
{
    PressableHotKeys keys;
    AppServices withKeys = services();
    withKeys.hotKeys = &keys;
    model = std::make_unique<AppModel>(
        AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()), withKeys);
    settle();
    EXPECT_EQ(model->hotKeys(), &keys);
    EXPECT_EQ(keys.grabbed(), (QStringList{QStringLiteral("Ctrl+Alt+T"), QStringLiteral("Ctrl+Alt+S"),
                                           QStringLiteral("Ctrl+Alt+C")}));
    EXPECT_EQ(keys.heldKeyText('s'), QStringLiteral("Ctrl+Alt+S"));
    EXPECT_EQ(keys.heldKeyText('q'), QString());
    EXPECT_EQ(keys.property("catchUpKey").toString(), QStringLiteral("Ctrl+Alt+C"));

    signIn(kAnn);
    model->settings().setCaptureMeeting(true);
    model->settings().setCaptureMic(false);
    ASSERT_TRUE(keys.press('t'));
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    EXPECT_TRUE(model->subtitles().isVisible());
    ASSERT_TRUE(keys.press('s'));
    EXPECT_FALSE(model->subtitles().isVisible());
    ASSERT_TRUE(keys.press('s'));
    EXPECT_TRUE(model->subtitles().isVisible());
    ASSERT_TRUE(keys.press('t'));
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::paused(); }));

    closeModel();
    EXPECT_TRUE(keys.grabbed().isEmpty());
    EXPECT_EQ(keys.listeningKey(), QString());
    EXPECT_FALSE(keys.press('t'));
}

} // namespace
} // namespace daloro::test
