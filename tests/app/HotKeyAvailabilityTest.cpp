#include "AppModelTestSupport.h"

#include "app/GlobalHotKeys.h"
#include "support/LogCapture.h"

namespace daloro::test {
namespace {

// The tests' offscreen platform has no display of its own: nothing is grabbed, and that is said once.
TEST_F(AppModelTest, OnTheOffscreenPlatformNoHotKeyIsGrabbedAndTheLogSaysSo)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    LogCapture log;
    AppServices withKeys = services();
    withKeys.hotKeys = true;
    model = std::make_unique<AppModel>(
        AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()), withKeys);
    EXPECT_EQ(model->hotKeys(), nullptr);
    EXPECT_EQ(log.lines().filter(QStringLiteral("no global hot keys")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Qt platform \"offscreen\"")));
}

} // namespace
} // namespace daloro::test
