/*
 * Exercises the global hot keys against a real X server: xdotool presses combinations, and a
 * second X connection competes for grabs and changes the keyboard mapping. The bound commands only
 * increment counters, so a test presses a key and waits for its count to change. The server
 * outlives each test, so mapping changes and Caps Lock have to be undone by the test that made
 * them, while grabs go with the connection that holds them. Without the xcb platform each test
 * skips itself.
 */
#include "platform/X11HotKeys.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

// These run on the X server that scripts/test starts (Xvfb), whose display the test main takes from
// DALORO_TEST_X11_DISPLAY; they press keys with xdotool as another program would.
namespace daloro::test {
namespace {

// X key codes run from 8 to 255. Tests put a letter here for a while and then clear it to 0, so it
// must not be a key that they press otherwise.
constexpr quint8 kSpareKeycode = 250;

bool haveDisplay()
{
    return QGuiApplication::platformName() == u"xcb";
}

// Presses a combination on the X server, as the user would on the keyboard.
bool press(const QString &keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    // False as well when xdotool cannot be started or takes longer than 10 s, so a missing tool
    // fails the test at the press and not at a later count.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

// Another X client of the same server: it holds grabs and changes the keyboard mapping.
class OtherClient
{
public:
    // A null display name makes xcb read DISPLAY, which has to name the server that the hot keys
    // use.
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    // The server drops a client's grabs when its connection closes, so no test ungrabs by hand.
    // Changes to the mapping stay.
    ~OtherClient() { xcb_disconnect(m_connection); }

    void grab(quint8 keycode, quint16 modifiers)
    {
        xcb_grab_key(m_connection, 1, m_root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The server gives no order between two connections; without this round trip the hot keys
        // could ask for the combination before this grab is in place.
        xcb_aux_sync();
    }

    // Whether the server lets this client grab the combination: not while another client holds it.
    bool tryGrab(quint8 keycode, quint16 modifiers)
    {
        // The checked form lets the server's refusal come back to this call. A grab that succeeds
        // stays with this client until it disconnects.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    // Puts `sym` on `keycode` alone (one keysym per key code for these two keys).
    void map(quint8 keycode, xcb_keysym_t sym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        auto *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, keycode, 1), nullptr);
        const int perKey = reply ? reply->keysyms_per_keycode : 1;
        std::free(reply);
        Q_UNUSED(setup);
        // Written at the full width of the key code's row, so a sym of 0 clears every column and a
        // letter leaves no old symbol behind it.
        std::vector<xcb_keysym_t> syms(perKey, 0);
        syms[0] = sym;
        // Holds for lower-case ASCII letters only: 't' is 0x74, and 0x74 - 0x20 = 0x54 is 'T'.
        if (perKey > 1)
            syms[1] = sym == 0 ? 0 : sym - 0x20; // the upper-case letter
        xcb_change_keyboard_mapping(m_connection, 1, keycode, perKey, syms.data());
        xcb_aux_sync();
    }

    // Lets every request reach the server.
    void xcb_aux_sync()
    {
        // A server handles one connection's requests in order, so once this reply is here the
        // earlier ones have been carried out. The reply itself is of no interest.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    [[nodiscard]] quint8 keycodeOf(xcb_keysym_t sym) const
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        // 0 is below the lowest key code X allows, so it can stand for "no key has this symbol".
        quint8 found = 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        // Looks at the first, unshifted column of each row. With 7 symbols per row and a lowest
        // key code of 8, key code 28 starts at (28 - 8) * 7 = 140.
        for (int code = 0; code < count && !found; ++code)
            if (syms[code * reply->keysyms_per_keycode] == sym)
                found = quint8(setup->min_keycode + code);
        std::free(reply);
        return found;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

// The bound commands hold a reference to this, so tests declare it before the keys and it is
// destroyed after them.
struct Counts
{
    int listening = 0;
    int subtitles = 0;
    int catchUp = 0;
};

// The program's keys, bound as the application model binds them; none where they cannot be grabbed.
std::unique_ptr<X11HotKeys> makeKeys(Counts &counts)
{
    auto keys = X11HotKeys::open();
    if (keys)
        keys->bind(HotKeys::standardBindings([&] { ++counts.listening; }, [&] { ++counts.subtitles; },
                                             [&] { ++counts.catchUp; }));
    return keys;
}

TEST(X11HotKeys, EachKeyPressedOnTheDisplayReachesItsCommandWithAndWithoutLocks)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X server for this test (scripts/test starts one)";
    Counts counts;
    auto keys = makeKeys(counts);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->grabbed(), (QStringList{QStringLiteral("Ctrl+Alt+T"), QStringLiteral("Ctrl+Alt+S"),
                                            QStringLiteral("Ctrl+Alt+C")}));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+t")));
    ASSERT_TRUE(waitUntil([&] { return counts.listening == 1; }));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+s")));
    ASSERT_TRUE(waitUntil([&] { return counts.subtitles == 1; }));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+c")));
    ASSERT_TRUE(waitUntil([&] { return counts.catchUp == 1; }));

    // With Caps Lock on the combination still counts; without Alt it is not ours.
    ASSERT_TRUE(press(QStringLiteral("Caps_Lock")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+t")));
    // Turns the lock off again for the presses and tests that follow. X matches a grab's modifiers
    // exactly, so the press above arrives only if the combination is also grabbed with Lock.
    ASSERT_TRUE(press(QStringLiteral("Caps_Lock")));
    ASSERT_TRUE(waitUntil([&] { return counts.listening == 2; }));
    ASSERT_TRUE(press(QStringLiteral("ctrl+t")));
    // Nothing can be waited for when a key should do nothing, so this press serves as a marker:
    // once it has arrived, a wrongly grabbed Ctrl+T before it would have been counted too.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+s")));
    ASSERT_TRUE(waitUntil([&] { return counts.subtitles == 2; }));
    EXPECT_EQ(counts.listening, 2);
    EXPECT_EQ(counts.catchUp, 1);
}

TEST(X11HotKeys, AKeyMovedInTheLayoutIsGrabbedAgainWhereItNowIs)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X server for this test (scripts/test starts one)";
    OtherClient other;
    const quint8 original = other.keycodeOf('t');
    ASSERT_NE(original, 0);
    Counts counts;
    auto keys = makeKeys(counts);
    ASSERT_TRUE(keys);
    // Created after the first binding, so it records only signals caused by the mapping changes
    // below.
    QSignalSpy regrabbed(keys.get(), &HotKeys::grabsChanged);

    // "t" moves to a spare key; the old key gives nothing.
    other.map(kSpareKeycode, 't');
    other.map(original, 0);
    ASSERT_TRUE(waitUntil([&] { return regrabbed.size() >= 1; }));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+t")));
    // Kept instead of asserted on the spot, so that a failed wait does not leave the test before
    // the layout is put back.
    const bool reached = waitUntil([&] { return counts.listening == 1; });

    other.map(original, 't');
    other.map(kSpareKeycode, 0);
    EXPECT_TRUE(reached);
}

TEST(X11HotKeys, AGrabHeldByAnotherProgramIsLoggedOnceAndTheOtherKeysWork)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X server for this test (scripts/test starts one)";
    OtherClient other;
    // Must come before makeKeys(), since the first client to ask gets the grab.
    other.grab(other.keycodeOf('t'), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    LogCapture log;
    Counts counts;
    auto keys = makeKeys(counts);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->grabbed(), (QStringList{QStringLiteral("Ctrl+Alt+S"), QStringLiteral("Ctrl+Alt+C")}));
    const QString refused = QStringLiteral("the hot key Ctrl+Alt+T is taken by another program");
    EXPECT_TRUE(log.contains(refused));
    EXPECT_EQ(keys->heldKeyText('t'), QString());
    EXPECT_EQ(keys->heldKeyText('s'), QStringLiteral("Ctrl+Alt+S"));

    // A mapping change grabs again; the refusal is not logged a second time.
    QSignalSpy regrabbed(keys.get(), &HotKeys::grabsChanged);
    const quint8 spareCode = kSpareKeycode;
    other.map(spareCode, 'q');
    // The signal shows that the grabs were tried again; only then does counting the log lines say
    // anything about a repeated refusal.
    ASSERT_TRUE(waitUntil([&] { return regrabbed.size() >= 1; }));
    other.map(spareCode, 0);
    EXPECT_EQ(log.lines().filter(refused).size(), 1);

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+s")));
    EXPECT_TRUE(waitUntil([&] { return counts.subtitles == 1; }));
}

TEST(X11HotKeys, BindingNothingReleasesEveryGrabForOtherPrograms)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X server for this test (scripts/test starts one)";
    OtherClient other;
    const quint8 t = other.keycodeOf('t');
    ASSERT_NE(t, 0);
    Counts counts;
    auto keys = makeKeys(counts);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->heldKeyText('t'), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_FALSE(other.tryGrab(t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) << "held by the hot keys";

    QSignalSpy changed(keys.get(), &HotKeys::grabsChanged);
    keys->bind({});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(keys->grabbed().isEmpty());
    EXPECT_EQ(keys->heldKeyText('t'), QString());
    // There is no wait before this: the releases must have taken effect on the server by the time
    // bind() returns. The variant with Lock is a grab of its own and is checked separately.
    EXPECT_TRUE(other.tryGrab(t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_TRUE(other.tryGrab(t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
}

TEST(X11HotKeys, AWaylandSessionHasNoneEvenThroughXWayland)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X server for this test (scripts/test starts one)";
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    LogCapture log;
    Counts counts;
    auto keys = makeKeys(counts);
    // Unset before the expectations, so the tests after this one do not see a Wayland session.
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(keys, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("no global hot keys: a Wayland session")));
}

} // namespace
} // namespace daloro::test
