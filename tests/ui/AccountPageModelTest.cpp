// The Account page's model against the local auth service and backend: the plan, usage and offer
// texts per account, the subscription line, loading as the page shows, the billing pages, the
// export and the deletion.
#include "ui/AccountPageModel.h"
#include "ViewTestSupport.h"
#include "backend/AccountTestSupport.h"
#include "ui/ChangeEmailModel.h"
#include "ui/ChangePasswordModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;
using Behaviour = daloro::emu::Behaviour;
using daloro::emu::BackendEmulator;

namespace {

class AccountPageTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        if (HasFatalFailure())
            return;
        page = makePage();
    }

    void TearDown() override
    {
        backend.releaseHeld();
        page.reset();
        AccountTest::TearDown();
    }

    std::unique_ptr<AccountPageModel> makePage()
    {
        AccountPageModel::Actions actions;
        actions.signOut = [this] { ++signOuts; };
        actions.requestSignIn = [this] { ++signInRequests; };
        actions.deleteAccount = [this]() -> QCoro::Task<bool> { return model->deleteAccount(); };
        actions.dialogs = dialogs;
        return std::make_unique<AccountPageModel>(*model, std::move(actions));
    }

    void setAccount(const std::function<void(BackendEmulator::Account &)> &change)
    {
        auto account = backend.account();
        change(account);
        backend.setAccount(account);
        ASSERT_TRUE(runTask(model->load()));
    }

    std::unique_ptr<AccountPageModel> page;
    int signOuts = 0;
    int signInRequests = 0;
    // Answers the save dialog with `chosen` (none: cancelled) and records what it was asked.
    struct Dialogs final : SaveDialogs
    {
        QCoro::Task<std::optional<QString>> chooseFile(SaveRequest request) override
        {
            requests.append(request);
            std::optional<QString> answer = chosen;
            co_return answer;
        }
        QCoro::Task<void> showFailure(QString, QString) override { co_return; }
        QList<SaveRequest> requests;
        std::optional<QString> chosen;
    };
    std::shared_ptr<Dialogs> dialogs = std::make_shared<Dialogs>();
    std::optional<QString> &chosenFile = dialogs->chosen;
};

} // namespace

// The bar's fill for every pair of figures, the backend's odd ones included: never below 0 or
// above 1, 0 without an allowance.
TEST_F(AccountPageTest, UsageBarFillStaysBetweenEmptyAndFull)
{
    struct Case
    {
        qint64 plan, extra, used;
        double fraction;
        bool outOfTime;
    };
    const Case cases[] = {
        {3600, 0, 0, 0.0, false},       {3600, 0, 1800, 0.5, false},
        {3600, 3600, 3600, 0.5, false}, {3600, 0, 7200, 1.0, true},
        {0, 0, 0, 0.0, true},           {0, 0, 60, 0.0, true},
        {3600, 0, -600, 0.0, false},    {3600, 0, 1, 1.0 / 3600, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.plan << " + " << c.extra << ", used " << c.used);
        setAccount([&](BackendEmulator::Account &a) {
            a.planSeconds = c.plan;
            a.extraSeconds = c.extra;
            a.usedSeconds = c.used;
        });
        EXPECT_DOUBLE_EQ(page->usageFraction(), c.fraction);
        EXPECT_EQ(page->outOfTime(), c.outOfTime);
    }
}

// What the page shows per account state: signed out, signed in before and after a load, free and
// paid plans, a plan this version does not know.
TEST_F(AccountPageTest, PlanStatesAndTheirTexts)
{
    const QDateTime end(QDate(2027, 1, 1), QTime(12, 0), Qt::UTC);
    const QString day = formatDay(QDate(2027, 1, 1));
    setAccount([&](BackendEmulator::Account &a) {
        a.planSeconds = 3 * 3600;
        a.usedSeconds = 55 * 60;
        a.periodEnd = end;
        a.offers =
            offers({{"pro_monthly", 1499, "usd"}, {"max_annual", 11900, "usd"}, {"topup_5h", 500, "usd"}});
    });
    EXPECT_TRUE(page->signedIn());
    EXPECT_EQ(page->email(), kAnn);
    EXPECT_EQ(page->subtitle(), QStringLiteral("Your plan, meeting time and data."));
    EXPECT_EQ(page->planName(), QStringLiteral("Free"));
    EXPECT_FALSE(page->hasPaidPlan());
    EXPECT_EQ(page->timeLeft(), formatMinutes(3 * 3600 - 55 * 60) + QStringLiteral(" left"));
    EXPECT_EQ(page->usageLine(), QStringLiteral("%1 of %2 used · resets %3")
                                     .arg(formatMinutes(55 * 60), formatMinutes(3 * 3600), day));
    EXPECT_EQ(page->topUpFooter(), QStringLiteral("Adds 5 hours until %1.").arg(day));
    EXPECT_EQ(page->deleteConsequence(),
              QStringLiteral("Your account and any hours left are deleted. This can't be undone."));

    // The four plans on the free plan, each with its price when the backend sent one.
    QStringList keys, prices;
    for (const QVariant &row : page->planOffers()) {
        keys.append(row.toMap().value(QStringLiteral("key")).toString());
        prices.append(row.toMap().value(QStringLiteral("price")).toString());
    }
    EXPECT_EQ(keys, (QStringList{"pro_monthly", "pro_annual", "max_monthly", "max_annual"}));
    EXPECT_FALSE(prices[0].isEmpty());
    EXPECT_TRUE(prices[1].isEmpty());
    EXPECT_TRUE(prices[2].isEmpty());
    EXPECT_TRUE(prices[3].endsWith(QStringLiteral(" / year")));
    EXPECT_EQ(page->topUpOffer().value(QStringLiteral("key")).toString(), QStringLiteral("topup_5h"));
    EXPECT_FALSE(page->topUpOffer().value(QStringLiteral("price")).toString().isEmpty());

    // Paid plans, known and unknown: no upgrade offers, the paid wording of the deletion.
    for (const auto &[plan, shown] : {std::pair{"pro", "Pro"}, std::pair{"team", "Team"}}) {
        SCOPED_TRACE(plan);
        setAccount([&](BackendEmulator::Account &a) { a.planName = QLatin1String(plan); });
        EXPECT_EQ(page->planName(), QLatin1String(shown));
        EXPECT_TRUE(page->hasPaidPlan());
        EXPECT_TRUE(page->planOffers().isEmpty());
        EXPECT_EQ(
            page->deleteConsequence(),
            QStringLiteral("Your %1 subscription is cancelled now, without a refund for the rest of the "
                           "period, and any hours left are lost. This can't be undone.")
                .arg(QLatin1String(shown)));
    }

    store->signOutLocally();
    EXPECT_FALSE(page->signedIn());
    EXPECT_EQ(page->email(), QString());
    EXPECT_EQ(page->subtitle(), QStringLiteral("Not signed in."));
    EXPECT_FALSE(page->hasSnapshot());
    page->signIn();
    EXPECT_EQ(signInRequests, 1);
}

// The line under the usage, by the first rule that applies; none for a cancelled subscription.
TEST_F(AccountPageTest, SubscriptionLineByTheFirstRuleThatApplies)
{
    const QDateTime end(QDate(2027, 3, 9), QTime(12, 0), Qt::UTC);
    const QString day = formatDay(QDate(2027, 3, 9));
    struct Case
    {
        const char *status;
        bool hasEnd;
        bool cancelAtEnd;
        QString line;
    };
    const Case cases[] = {
        {"active", true, true, QStringLiteral("Ends on %1; you'll move to Free then.").arg(day)},
        {"past_due", true, true, QStringLiteral("Ends on %1; you'll move to Free then.").arg(day)},
        {"active", false, true, QStringLiteral("Ends at the end of the period; you'll move to Free then.")},
        {"past_due", true, false,
         QStringLiteral("Your last payment failed. Update your card in Manage Billing.")},
        {"Past_Due", true, false, QStringLiteral("Renews on %1.").arg(day)},
        {"active", false, false, QStringLiteral("Renews at the end of the period.")},
        {"canceled", true, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " end " << c.hasEnd << " cancel " << c.cancelAtEnd);
        setAccount([&](BackendEmulator::Account &a) {
            a.planName = QStringLiteral("pro");
            QJsonObject subscription{
                {"plan", "pro"}, {"status", c.status}, {"cancel_at_period_end", c.cancelAtEnd}};
            if (c.hasEnd)
                subscription.insert("current_period_end", end.toString(Qt::ISODate));
            a.subscription = subscription;
        });
        EXPECT_EQ(page->subscriptionLine(), c.line);
    }
    setAccount([&](BackendEmulator::Account &a) { a.subscription.reset(); });
    EXPECT_EQ(page->subscriptionLine(), QString());
}

// Days in the account's texts, in three locales.
TEST(AccountDates, ShortDatesWithTheYear)
{
    const QDate day(2026, 12, 14);
    EXPECT_EQ(formatDay(day, QStringLiteral("en-US")), QStringLiteral("Dec 14, 2026"));
    EXPECT_EQ(formatDay(day, QStringLiteral("de-DE")), QStringLiteral("14. Dez. 2026"));
    EXPECT_EQ(formatDay(day, QStringLiteral("ja-JP")), QStringLiteral("2026年12月14日"));
    EXPECT_EQ(formatDay(QDate(), QStringLiteral("en-US")), QString());
}

// A tab switch in the middle of the load the page started lets the load finish: the snapshot
// arrives and no failure shows.
TEST_F(AccountPageTest, TheLoadStartedOnShowingOutlivesThePage)
{
    backend.script("v1/me", Behaviour::hold());
    page->pageShown();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    EXPECT_TRUE(page->loading());
    page.reset();
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_TRUE(model->me().has_value());
    EXPECT_EQ(model->error(), std::nullopt);

    // Signed out, showing loads nothing.
    store->signOutLocally();
    page = makePage();
    backend.clearRequests();
    page->pageShown();
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(AccountPageTest, BuyAndManageBillingOpenTheirPages)
{
    page->buy(QStringLiteral("topup_5h"));
    page->manageBilling();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://billing.example.com/checkout?offer=topup_5h")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://billing.example.com/portal")));

    backend.script("v1/billing/checkout",
                   BackendEmulator::error(409, "NO_PRICE", "No price for your region."));
    page->buy(QStringLiteral("pro_monthly"));
    ASSERT_TRUE(waitUntil([&] { return !page->error().isEmpty(); }));
    EXPECT_EQ(page->error(), QStringLiteral("No price for your region."));
    EXPECT_EQ(opened.size(), 2);
}

// The export offers "Tovi data.json" as JSON; a bare name gets ".json"; a cancelled choice sends
// nothing; a failure shows in the error panel.
TEST_F(AccountPageTest, ExportToTheChosenFile)
{
    backend.script("v1/me/export", Behaviour::respond(200, "{\"user\":{}}"), 2);
    chosenFile = home.filePath(QStringLiteral("mine"));
    page->exportData();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.filePath(QStringLiteral("mine.json"))); }));
    ASSERT_EQ(dialogs->requests.size(), 1);
    EXPECT_EQ(dialogs->requests[0], (SaveRequest{QStringLiteral("Tovi data.json"),
                                                 QStringLiteral("JSON (*.json)"), QStringLiteral("json")}));

    chosenFile = home.filePath(QStringLiteral("backup.txt"));
    page->exportData();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(*chosenFile) || !page->error().isEmpty(); }));
    EXPECT_EQ(page->error(), QString());
    EXPECT_EQ(AccountPageModel::exportTarget(QStringLiteral("/tmp/a.b/data")),
              QStringLiteral("/tmp/a.b/data.json"));

    chosenFile.reset();
    backend.clearRequests();
    page->exportData();
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.requests("v1/me/export").isEmpty());

    chosenFile = home.filePath(QStringLiteral("no-such-folder/data.json"));
    page->exportData();
    ASSERT_TRUE(waitUntil([&] { return !page->error().isEmpty(); }));
    EXPECT_TRUE(page->error().startsWith(QStringLiteral("Couldn't export your data: ")));
}

// "Delete…" stays disabled while a deletion runs, also after Cancel closed the confirmation; the
// end of the deletion closes it whatever the outcome.
TEST_F(AccountPageTest, DeletionCancelledFailedAndDone)
{
    ASSERT_TRUE(runTask(model->load()));
    // A refusal closes the confirmation too, and shows why; the user stays signed in.
    backend.script("v1/me", BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    page->setConfirmingDelete(true);
    page->confirmDeletion();
    EXPECT_TRUE(page->deleting());
    ASSERT_TRUE(waitUntil([&] { return !page->deleting(); }));
    EXPECT_FALSE(page->confirmingDelete());
    EXPECT_EQ(page->error(), QStringLiteral("Couldn't delete your account: Back soon."));
    EXPECT_TRUE(page->signedIn());

    // Cancel while it runs: the deletion goes on, and "Delete…" stays disabled until it ends.
    backend.script("v1/me", Behaviour::hold());
    page->setConfirmingDelete(true);
    page->confirmDeletion();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    page->setConfirmingDelete(false);
    EXPECT_TRUE(page->deleting());
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !page->deleting(); }));
    EXPECT_FALSE(page->confirmingDelete());
    EXPECT_TRUE(backend.isDeleted(annId));
    EXPECT_FALSE(page->signedIn());
    EXPECT_EQ(page->error(), QString());
}

// The change sheets' models live exactly as long as their sheets.
TEST_F(AccountPageTest, SheetsAreMadeWhenOpenedAndGoWhenClosed)
{
    EXPECT_EQ(page->passwordSheet(), nullptr);
    page->openPasswordSheet();
    QPointer<ChangePasswordModel> password = page->passwordSheet();
    ASSERT_TRUE(password);
    password->setPassword(QStringLiteral("typed"));
    page->closePasswordSheet();
    EXPECT_FALSE(page->changingPassword());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(password);
    EXPECT_EQ(page->passwordSheet(), nullptr);
    page->openPasswordSheet();
    EXPECT_EQ(page->passwordSheet()->password(), QString());

    page->openEmailSheet();
    QPointer<ChangeEmailModel> email = page->emailSheet();
    ASSERT_TRUE(email);
    page->closeEmailSheet();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(email);

    page->signOut();
    EXPECT_EQ(signOuts, 1);
}

// The page on the settings kit in a bare window: the signed-in cards over a loaded free plan, then
// the signed-out prompt, whose "Sign In…" asks for the sign-in window.
TEST_F(AccountPageTest, ThePageShowsEachForm)
{
    ViewHarness views;
    WindowPtr window = views.host(R"(
import QtQuick
import Daloro.Ui
import Daloro.Account
Window {
    id: window
    required property AccountPageModel page
    width: 640
    height: 900
    AccountPage { anchors.fill: parent; page: window.page }
}
)",
                                  {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return page->hasSnapshot(); }));
    EXPECT_EQ(item(*window, "planName")->property("text").toString(), QStringLiteral("Free"));
    EXPECT_TRUE(item(*window, "upgradeCard")->isVisible());
    EXPECT_EQ(items(*window, "buyButton").size(), 5);
    EXPECT_FALSE(item(*window, "signedOutPrompt")->isVisible());
    EXPECT_EQ(item(*window, "emailText")->property("text").toString(), kAnn);

    store->signOutLocally();
    EXPECT_TRUE(item(*window, "signedOutPrompt")->isVisible());
    EXPECT_FALSE(item(*window, "accountCard")->isVisible());
    click(item(*window, "signInButton"));
    EXPECT_EQ(signInRequests, 1);
}
