#pragma once

#include "ViewTestSupport.h"
#include "core/Clock.h"
#include "transcript/MeetingArchive.h"
#include "ui/HistoryModel.h"

#include "support/TempHome.h"

#include <memory>

namespace daloro::test {

// The history window over a real archive in a temporary home, with a fake clock.
class HistoryWindowFixture : public ::testing::Test
{
protected:
    // Makes the window's model with `commands` and the window over it, and shows it.
    void build(MeetingCommands commands = {})
    {
        model = std::make_unique<HistoryModel>(archive, clock, std::move(commands));
        window = views.window(QStringLiteral("Daloro.History"), QStringLiteral("HistoryWindow"),
                              {{QStringLiteral("history"), QVariant::fromValue(model.get())}});
        ASSERT_TRUE(window);
        window->show();
    }

    TempHome home;
    MeetingArchive archive{home.filePath(QStringLiteral("account"))};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ViewHarness views;
    std::unique_ptr<HistoryModel> model;
    WindowPtr window;
};

} // namespace daloro::test
