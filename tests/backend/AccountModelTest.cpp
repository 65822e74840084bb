// The account model against the local auth service and backend: loading, plan and offers, price
// and time texts, billing pages, export, deletion and the account-deleted sign-out.
#include "AccountTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace daloro;
using namespace daloro::test;
using namespace Qt::StringLiterals;
using Behaviour = daloro::emu::Behaviour;
using daloro::emu::BackendEmulator;
using Period = AccountModel::Offer::Period;

namespace {

// This text is read from the store and not from the model: it has to outlive the snapshot and
// stand where a signed-out user sees it. A deletion the user asked for and an ACCOUNT_DELETED
// answer to a load both end in it.
const QString kDeletedText = QStringLiteral("Your account was deleted.");

// The three interface locales the texts are checked in.
const QString english = QStringLiteral("en-US");
const QString german = QStringLiteral("de-DE");
// In this locale the yen sign is the full-width one (U+FFE5), a different character from the ¥ of
// the English and German texts.
const QString japanese = QStringLiteral("ja-JP");

// WriteOnly empties a file that exists, so nothing of earlier content stays. The result is true
// only when the file opened and took every byte; the file is closed on return, before a test reads
// it back.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a marker text instead of an empty array, so that a missing
// file is not mistaken for an empty one and the failure message shows which it was.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// lstat describes a link itself and not its target, so a link put in the place of a file would not
// pass with the target's mode. The mask leaves the permission bits alone: a regular file's 0100600
// becomes 0600. The -1 of a failure lies outside 0 to 0777 and matches no expected mode.
int fileMode(const QString &path)
{
    // The word `struct` is needed because `stat` also names a function; the empty braces start
    // every field at zero.
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

// ---- load ---------------------------------------------------------------------------------------

TEST_F(AccountTest, LoadSetsTheSnapshotAndReportsIt)
{
    emu::BackendEmulator::Account account = backend.account();
    account.planName = QStringLiteral("pro");
    account.planSeconds = 36000;
    account.usedSeconds = 600;
    backend.setAccount(account);

    // The handler asks the model at the moment of the signal, so the list {true, false} shows that
    // the value had changed before each signal and that neither state was announced twice.
    QList<bool> loading;
    QObject::connect(model.get(), &AccountModel::isLoadingChanged, model.get(),
                     [&] { loading.append(model->isLoading()); });
    // The snapshot is in place by the time its load is reported, and loading ends after.
    QObject::connect(model.get(), &AccountModel::loaded, model.get(), [&] {
        EXPECT_TRUE(model->me().has_value());
        EXPECT_TRUE(model->isLoading());
    });
    // The bare result of runTask says that the task ended, not that the load succeeded: a refused
    // load passes the same check in the next test. Where a task has an answer of its own, `*`
    // reads it.
    ASSERT_TRUE(runTask(model->load()));

    ASSERT_TRUE(model->me().has_value());
    EXPECT_EQ(model->me()->user.id, annId);
    EXPECT_EQ(model->me()->user.email, kAnn);
    EXPECT_EQ(model->me()->usage.speechSecondsRemaining, 36000 - 600);
    // The whole list is compared: exactly one report, and it carries the same snapshot the model
    // now holds.
    EXPECT_EQ(loads, (QList<std::optional<AccountSnapshot>>{model->me()}));
    // The parentheses keep the comma inside the braces from splitting the macro's arguments; the
    // other lists and objects written out in these checks have them for the same reason.
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    EXPECT_FALSE(model->error().has_value());

    // The same snapshot again notifies nobody; a different one does.
    QSignalSpy changed(model.get(), &AccountModel::meChanged);
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_EQ(changed.count(), 0);
    // One changed number is enough to make another snapshot: the remaining time goes from 36000 -
    // 600 = 35400 to 36000 - 700 = 35300 seconds. The spy is not reset, so the count of 1
    // afterwards belongs to this load alone.
    account.usedSeconds = 700;
    backend.setAccount(account);
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AccountTest, FailedLoadKeepsTheSnapshotAndShowsTheError)
{
    // A good load comes first, so that there is a snapshot for the failed one to keep. It also
    // leaves one entry in `loads`, which is why a size of 1 further down means that the failure
    // added none.
    ASSERT_TRUE(runTask(model->load()));
    const auto before = model->me();
    ASSERT_TRUE(before.has_value());

    // A scripted answer is used up by one request, so the last load of this test gets the
    // backend's ordinary answer again without any clean-up.
    backend.script("v1/me", BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    const LogCapture log;
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_EQ(model->me(), before);
    EXPECT_EQ(model->error(), QStringLiteral("Back soon."));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(loads.size(), 1) << "a failed load is not reported";
    EXPECT_TRUE(log.contains(QStringLiteral("loading the account failed: Back soon.")));

    // The next good load clears the error.
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_FALSE(model->error().has_value());
}

TEST_F(AccountTest, LoadWhileSignedOutSendsNothingAndReportsNoAccount)
{
    // The error is put in place while Ann is still signed in. Without it, the final check that a
    // signed-out load leaves the error alone would have nothing to compare.
    ASSERT_TRUE(runTask(model->load()));
    backend.script("v1/me", BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    ASSERT_TRUE(runTask(model->load()));
    ASSERT_EQ(model->error(), QStringLiteral("Back soon."));

    // Signing out runs the account change: the new (absent) user, then a load.
    store->signOutLocally();
    // Nothing waits between the sign-out and these checks: the account change and the load it
    // starts must both be finished when signOutLocally returns, which is possible because that
    // load sends no request.
    EXPECT_EQ(accountChanges, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(model->me(), std::nullopt);
    EXPECT_EQ(loads.last(), std::nullopt);

    // The loads made while signed in have left their requests in the record; they are dropped so
    // that an empty list speaks for the next load alone.
    backend.clearRequests();
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_EQ(loads.last(), std::nullopt);
    // Neither loading nor the error is touched.
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->error(), QStringLiteral("Back soon."));
}

TEST_F(AccountTest, SignInLoadsTheNewAccount)
{
    // Ann is signed in when the test starts. Signing her out first gives the list of changes both
    // steps: the absent user, then Bob.
    store->signOutLocally();
    await(store->signIn(kBob, kPassword));
    EXPECT_EQ(accountChanges, (QList<std::optional<QString>>{std::nullopt, bobId}));
    // The test never calls load here: the model starts it on the account change, and signIn may
    // return before the answer is in, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return model->me().has_value(); }));
    EXPECT_EQ(model->me()->user.id, bobId);
    EXPECT_EQ(loads.last(), model->me());
}

// ---- plan, profile need and offers --------------------------------------------------------------

TEST_F(AccountTest, PlanNameAndPaidPlan)
{
    // Before the first load the plan is unknown, which shows as an empty name and counts as not
    // paid.
    EXPECT_EQ(model->planName(), QString());
    EXPECT_FALSE(model->hasPaidPlan());

    struct Case
    {
        const char *plan;
        const char *shown;
        bool paid;
    };
    // Only the exact word "free" is unpaid. For display the first letter is raised and the rest is
    // left alone: "team" becomes "Team", "Pro" stays. "édu" checks a first letter outside ASCII,
    // two bytes in UTF-8, which is why the loop converts with fromUtf8.
    const Case cases[] = {
        {"free", "Free", false},
        {"pro", "Pro", true},
        {"max", "Max", true},
        // A plan this version does not know is paid, and named as sent.
        {"team", "Team", true},
        {"Pro", "Pro", true},
        {"édu", "Édu", true},
    };
    for (const Case &c : cases) {
        auto account = backend.account();
        account.planName = QString::fromUtf8(c.plan);
        backend.setAccount(account);
        ASSERT_TRUE(runTask(model->load()));
        EXPECT_EQ(model->planName(), QString::fromUtf8(c.shown)) << c.plan;
        EXPECT_EQ(model->hasPaidPlan(), c.paid) << c.plan;
    }
}

TEST_F(AccountTest, ProfileIsNeededOnlyOnceALoadedAccountHasNone)
{
    EXPECT_FALSE(model->needsProfile()) << "nothing is known before the first load";
    QSignalSpy needs(model.get(), &AccountModel::needsProfileChanged);
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_TRUE(model->needsProfile());
    EXPECT_EQ(needs.count(), 1);

    // replaceProfile works on the snapshot the model already holds: no load runs before the next
    // two checks, yet the need is gone and me() has the new name.
    model->replaceProfile(UserProfile{QStringLiteral("Ann"), {}, {}, QStringLiteral("work"), {}, {}, {}});
    EXPECT_FALSE(model->needsProfile());
    EXPECT_EQ(model->me()->user.profile->name, QStringLiteral("Ann"));

    model->replaceProfile(UserProfile{});
    store->signOutLocally();
    // With nobody signed in there is no snapshot, and so no need for a profile, just as before the
    // first load.
    EXPECT_FALSE(model->needsProfile());
}

TEST_F(AccountTest, PriceComesFromTheFirstMatchingOfferOfTheSnapshot)
{
    struct Case
    {
        const char *name;
        // std::nullopt stands for an account without an offers list, an empty array for a list
        // with nothing in it. Both give no price, though they are not the same snapshot.
        std::optional<QJsonArray> offers;
        const char *key;
        std::optional<QString> expected;
    };
    // The expected texts come from formatPrice without a locale, just as the call under test names
    // none, so the cases hold whatever the default is. Of two offers with one key the first
    // decides: 1450 and not 999. The period is the caller's choice and not part of the offer, so
    // the top-up is priced per month here too.
    const Case cases[] = {
        {"no offers list", std::nullopt, "pro_monthly", std::nullopt},
        {"empty offers list", QJsonArray(), "pro_monthly", std::nullopt},
        {"no such key", offers({{"max_monthly", 2999, "USD"}}), "pro_monthly", std::nullopt},
        {"the first of two", offers({{"pro_monthly", 1450, "USD"}, {"pro_monthly", 999, "USD"}}),
         "pro_monthly", AccountModel::formatPrice(1450, QStringLiteral("USD"), Period::month)},
        {"lower-case currency", offers({{"topup_5h", 500, "usd"}}), "topup_5h",
         AccountModel::formatPrice(500, QStringLiteral("USD"), Period::month)},
    };
    for (const Case &c : cases) {
        auto account = backend.account();
        account.offers = c.offers;
        backend.setAccount(account);
        ASSERT_TRUE(runTask(model->load()));
        EXPECT_EQ(model->price(QLatin1String(c.key), Period::month), c.expected) << c.name;
    }
    // Absent and empty lists are different snapshots.
    auto account = backend.account();
    account.offers = std::nullopt;
    backend.setAccount(account);
    ASSERT_TRUE(runTask(model->load()));
    // This is a copy, since the next load replaces the snapshot in the model. If the two compared
    // equal, that load would count as unchanged and meChanged would stay silent.
    const auto withoutList = model->me();
    account.offers = QJsonArray();
    backend.setAccount(account);
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_NE(model->me(), withoutList);
}

TEST(AccountOffers, CatalogueInTheOrderOfTheAccountPage)
{
    const QList<AccountModel::Offer> expected{
        {QStringLiteral("pro_monthly"), QStringLiteral("Pro, monthly"), Period::month},
        {QStringLiteral("pro_annual"), QStringLiteral("Pro, yearly"), Period::year},
        {QStringLiteral("max_monthly"), QStringLiteral("Max, monthly"), Period::month},
        {QStringLiteral("max_annual"), QStringLiteral("Max, yearly"), Period::year},
    };
    // QList compares position by position, so a changed order fails as surely as a changed title.
    // The top-up is not among the plans: it is bought once and is fetched by a call of its own.
    EXPECT_EQ(AccountModel::Offer::plans(), expected);
    EXPECT_EQ(
        AccountModel::Offer::topUp(),
        (AccountModel::Offer{QStringLiteral("topup_5h"), QStringLiteral("5 more hours"), Period::once}));
}

// ---- texts: prices and meeting time -------------------------------------------------------------

// ICU's own output, checked by hand: a fraction shows every minor digit of its currency, a whole
// amount none; the yen has no minor unit (the amount is not divided), the Bahraini dinar three.
TEST(AccountTexts, PricesInThreeLocalesAndCurrenciesOfZeroTwoAndThreeMinorDigits)
{
    struct Case
    {
        QString locale;
        qint64 amount;
        const char *currency;
        QString expected;
    };
    // The currency decides how many digits are split off: 1450 US cents are 14.50, 1250 in dinars
    // is 1.250, and 1500 yen stay 1,500. 11900 cents and 12000 in dinars come out even, so they
    // show as 119 and 12 without a fraction. 5 cents keep their leading zeros, 0.05, and a
    // lower-case code gives the same text as an upper-case one.
    const Case cases[] = {
        {english, 1450, "USD", u"$14.50"_s},          {english, 11900, "USD", u"$119"_s},
        {english, 123405, "usd", u"$1,234.05"_s},     {english, 5, "USD", u"$0.05"_s},
        {english, 1500, "JPY", u"¥1,500"_s},          {english, 1250, "BHD", u"BHD\u00a01.250"_s},
        {english, 12000, "BHD", u"BHD\u00a012"_s},    {german, 1450, "USD", u"14,50\u00a0$"_s},
        {german, 11900, "USD", u"119\u00a0$"_s},      {german, 1500, "JPY", u"1.500\u00a0¥"_s},
        {german, 1250, "BHD", u"1,250\u00a0BHD"_s},   {german, 999, "EUR", u"9,99\u00a0€"_s},
        {japanese, 1450, "USD", u"$14.50"_s},         {japanese, 1500, "JPY", u"￥1,500"_s},
        {japanese, 1250, "BHD", u"BHD\u00a01.250"_s},
    };
    for (const Case &c : cases) {
        // Period::once adds nothing after the amount, so these cases see the number and its
        // currency alone.
        EXPECT_EQ(AccountModel::formatPrice(c.amount, QLatin1String(c.currency), Period::once, c.locale),
                  c.expected)
            << c.locale.toStdString() << " " << c.amount << " " << c.currency;
    }
}

TEST(AccountTexts, SubscriptionPricesNameTheirPeriod)
{
    // The period follows the formatted price and does not alter it: 11900 per year still drops its
    // empty fraction. For "dollars" the number of minor digits is unknown, so 1500 is shown
    // undivided, with the code in capitals.
    EXPECT_EQ(AccountModel::formatPrice(1499, QStringLiteral("USD"), Period::month, english),
              QStringLiteral("$14.99 / month"));
    EXPECT_EQ(AccountModel::formatPrice(11900, QStringLiteral("USD"), Period::year, english),
              QStringLiteral("$119 / year"));
    // A code ICU cannot take still shows the amount and the code.
    EXPECT_EQ(AccountModel::formatPrice(1500, QStringLiteral("dollars"), Period::once, english),
              QStringLiteral("1,500 DOLLARS"));
}

TEST(AccountTexts, MeetingTimeInWholeMinutesWithShortUnits)
{
    struct Case
    {
        QString locale;
        qint64 seconds;
        QString expected;
    };
    // Seconds are cut off, never rounded up: 3719 is one hour and 119 seconds, so 1 hr, 1 min.
    // Hours are not gathered into days: 93599 is 25 hours (90000) and 3599 seconds, so 25 hr, 59
    // min. A part that is zero is left out beside an hour (3600 is "1 hr"), but zero alone shows
    // as "0 min", and so does a negative time.
    const Case cases[] = {
        {english, -30, u"0 min"_s},
        {english, 0, u"0 min"_s},
        {english, 59, u"0 min"_s},
        {english, 480, u"8 min"_s},
        {english, 3600, u"1 hr"_s},
        {english, 3719, u"1 hr, 1 min"_s},
        {english, 93599, u"25 hr, 59 min"_s},
        {german, 480, u"8 Min."_s},
        {german, 3719, u"1 Std., 1 Min."_s},
        {japanese, 3600, u"1 時間"_s},
        {japanese, 3719, u"1 時間 1 分"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatMinutes(c.seconds, c.locale), c.expected)
            << c.locale.toStdString() << " " << c.seconds;
    }
}

// ---- billing pages ------------------------------------------------------------------------------

TEST_F(AccountTest, BillingPagesOpenInTheBrowser)
{
    ASSERT_TRUE(runTask(model->checkout(QStringLiteral("pro_annual"))));
    ASSERT_TRUE(runTask(model->openBillingPortal()));
    // The list holds the pages in the order they were asked for; comparing all of it also shows
    // that neither was opened twice.
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://billing.example.com/checkout?offer=pro_annual")),
                           QUrl(QStringLiteral("https://billing.example.com/portal"))}));
    EXPECT_FALSE(model->error().has_value());

    backend.script("v1/billing/portal",
                   BackendEmulator::error(409, "NO_SUBSCRIPTION", "You have no subscription."));
    // The task ends normally although the backend refused: what went wrong is found in error()
    // alone, and the unchanged size of `opened` shows that no page came of it.
    ASSERT_TRUE(runTask(model->openBillingPortal()));
    EXPECT_EQ(model->error(), QStringLiteral("You have no subscription."));
    EXPECT_EQ(opened.size(), 2);

    // Each action starts by clearing the last error.
    ASSERT_TRUE(runTask(model->checkout(QStringLiteral("topup_5h"))));
    EXPECT_FALSE(model->error().has_value());
}

TEST_F(AccountTest, PageOtherThanAWebPageIsNeverOpened)
{
    // The last address has the right host but plain http, so a familiar host is not enough: the
    // page must come over https. The others would reach a local file, the program's own callback
    // and a script.
    for (const char *url : {"file:///home/ann/.ssh/id_rsa", "daloro://auth-callback?code=x",
                            "javascript:alert(1)", "http://billing.example.com/"}) {
        // The address arrives in a successful reply, so the refusal has to come from a check on
        // this side and not from the backend's status.
        backend.script("v1/billing/checkout",
                       BackendEmulator::data(QJsonObject{{QStringLiteral("url"), QLatin1String(url)}}));
        ASSERT_TRUE(runTask(model->checkout(QStringLiteral("pro_monthly"))));
        // Each checkout clears the error before it starts, so this text belongs to the address
        // just tried and not to the one before.
        EXPECT_EQ(model->error(), QStringLiteral("The server sent an unexpected response.")) << url;
    }
    EXPECT_TRUE(opened.isEmpty());
}

// ---- export -------------------------------------------------------------------------------------

TEST_F(AccountTest, ExportIsWrittenWholeAndPrivate)
{
    const QString path = home.filePath(QStringLiteral("export.json"));
    // The old content has 42 bytes and the export 32: writing over it in place without cutting the
    // file would leave a tail of 10 old bytes, which the comparison below would show.
    ASSERT_TRUE(writeFile(path, "old content that is longer than the export"));
    // The old file is readable by others, so 0600 afterwards shows that the export does not take
    // over the permissions of the file it replaces.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    // The three escaped bytes are a euro sign in UTF-8. Together with the spaces and the final
    // newline they show that the answer is stored byte for byte, not parsed and written out anew.
    const QByteArray exported("{\"user\": \"ann\", \"bytes\": \"\xe2\x82\xac\"}\n");
    backend.script("v1/me/export", Behaviour::respond(200, exported));
    EXPECT_TRUE(*runTask(model->exportData(path)));
    EXPECT_EQ(readFile(path), exported);
    EXPECT_EQ(fileMode(path), 0600);
    // The pattern also finds a temporary file named after the export with something added to the
    // end.
    EXPECT_EQ(QDir(home.path()).entryList({"export*"}, QDir::Files | QDir::Hidden),
              QStringList{"export.json"})
        << "no temporary file is left beside it";
    EXPECT_FALSE(model->error().has_value());
}

TEST_F(AccountTest, FailedExportShowsWhyAndLeavesTheOldFileWhole)
{
    const QString path = home.filePath(QStringLiteral("export.json"));
    ASSERT_TRUE(writeFile(path, "old"));

    // The backend refuses.
    backend.script("v1/me/export", BackendEmulator::error(500, "EXPORT_FAILED", "Try again later."));
    EXPECT_FALSE(*runTask(model->exportData(path)));
    EXPECT_EQ(model->error(), QStringLiteral("Couldn't export your data: Try again later."));
    EXPECT_EQ(readFile(path), "old");

    // A folder nobody may create files in (even the superuser cannot in /proc), and one that is not
    // there: the error says why, and nothing appears.
    for (const QString &unwritable :
         {QStringLiteral("/proc/daloro-export.json"), home.filePath(QStringLiteral("missing/export.json"))}) {
        // No refusal is scripted from here on, so what fails is the writing and not the request.
        EXPECT_FALSE(*runTask(model->exportData(unwritable)));
        ASSERT_TRUE(model->error().has_value());
        EXPECT_TRUE(model->error()->startsWith(QStringLiteral("Couldn't export your data: ")))
            << model->error()->toStdString();
        // The reason is in the system's words, so the test does not fix them; it asks only that
        // something follows the prefix.
        EXPECT_GT(model->error()->size(), QStringLiteral("Couldn't export your data: ").size());
        EXPECT_FALSE(QFileInfo::exists(unwritable));
    }

    // A link is not written through: its target stays as it was.
    const QString link = home.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_FALSE(*runTask(model->exportData(link)));
    EXPECT_TRUE(model->error()->startsWith(QStringLiteral("Couldn't export your data: ")));
    EXPECT_EQ(readFile(path), "old");
    // QDir::System also lists a link whose target is gone, so a broken link would not go
    // unnoticed. Both names must be there and nothing beside them.
    EXPECT_EQ(QDir(home.path()).entryList({"export*", "link*"}, QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"export.json", "link.json"}));
}

// ---- deletion -----------------------------------------------------------------------------------

TEST_F(AccountTest, DeletionSignsOutWithTheDeletedText)
{
    // This gives the refused deletion a snapshot to keep and the accepted one a snapshot to drop.
    ASSERT_TRUE(runTask(model->load()));
    // A refusal changes nothing but the error.
    backend.script("v1/me", BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    // Scripts go by path and not by method: the same "v1/me" that answers loads in other tests
    // answers the DELETE here.
    EXPECT_FALSE(*runTask(model->deleteAccount()));
    EXPECT_EQ(model->error(), QStringLiteral("Couldn't delete your account: Back soon."));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_TRUE(model->me().has_value());

    const LogCapture log;
    // The refusal was used up by the first try, so this one reaches the backend's real deletion.
    // It also clears the error the first try left.
    EXPECT_TRUE(*runTask(model->deleteAccount()));
    EXPECT_TRUE(backend.isDeleted(annId));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), kDeletedText);
    EXPECT_EQ(store->errorKind(), AuthStore::MessageKind::notice) << "the user asked for it";
    EXPECT_EQ(model->me(), std::nullopt);
    EXPECT_FALSE(model->error().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("account deleted")));
}

// The backend deletes the account but its reply is lost: the request times out, and from then on
// the account answers everything with 410 ACCOUNT_DELETED. The next try is the deletion done.
TEST_F(AccountTest, ADeletionWhoseReplyWasLostIsDoneAtTheNextTry)
{
    // The time-out runs on real time: short, so that the lost reply fails well within the wait.
    BackendClient::Timeouts timeouts;
    timeouts.deletion = std::chrono::seconds(3);
    // The time-outs are handed over when the model is made, so it has to be made again to get the
    // short one.
    makeAccountModel(timeouts);
    ASSERT_TRUE(runTask(model->load()));
    // A load still under way asks for v1/me as well and would take the held reply meant for the
    // deletion.
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    // holdReply carries the request out and keeps back only the answer, unlike hold, which leaves
    // the request itself waiting until it is released. That is how the account can be gone while
    // the deletion reports a time-out.
    backend.script("v1/me", Behaviour::holdReply());
    EXPECT_FALSE(*runTask(model->deleteAccount()));
    EXPECT_TRUE(backend.isDeleted(annId));
    EXPECT_EQ(model->error(),
              QStringLiteral("Couldn't delete your account: The server took too long to answer."));
    // After a time-out the model cannot tell whether the deletion happened, so it reports a
    // failure and leaves the user signed in, free to try again.
    EXPECT_EQ(store->state(), State::signedIn(kAnn));

    EXPECT_TRUE(*runTask(model->deleteAccount()));
    // The last request being the DELETE shows that the second try itself learned of the deletion,
    // without a load before it, and that no load followed.
    EXPECT_EQ(backend.requests("v1/me").last().method, QByteArray("DELETE"));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), kDeletedText);
    EXPECT_EQ(store->errorKind(), AuthStore::MessageKind::notice);
    EXPECT_EQ(model->me(), std::nullopt);
    EXPECT_FALSE(model->error().has_value());
    backend.releaseHeld();
}

// Which refusals of a deletion say the account is gone already: the backend's own words only.
TEST_F(AccountTest, OnlyTheBackendsOwnGoneAnswersCountAsDeleted)
{
    struct Case
    {
        const char *name;
        Behaviour answer;
        bool deleted;
    };
    // Status and body must agree. A 410 counts only with the code ACCOUNT_DELETED, and that code
    // only with 410. A 404 needs an error body that says something: an empty reply, an HTML page
    // or a code and message of blanks could come from something between the program and the
    // backend, and signing out on those would report a deletion that never happened.
    const Case cases[] = {
        {"410 ACCOUNT_DELETED", BackendEmulator::error(410, "ACCOUNT_DELETED", "Gone."), true},
        {"404 in the backend's words", BackendEmulator::error(404, "USER_NOT_FOUND", "No such user."), true},
        {"a bare 404", Behaviour::respond(404, QByteArray()), false},
        {"a proxy's 404 page", Behaviour::respond(404, "<html><body>Not Found</body></html>"), false},
        {"404 with an error body of nothing", BackendEmulator::error(404, " ", " "), false},
        {"410 for another reason", BackendEmulator::error(410, "GONE", "Gone."), false},
        {"ACCOUNT_DELETED with another status", BackendEmulator::error(403, "ACCOUNT_DELETED", "Gone."),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that count as deleted sign Ann out. Their answers are only scripted, so her
        // account still exists and she can sign in again for the next case.
        if (!store->state().isSignedIn())
            await(store->signIn(kAnn, kPassword));
        // The load a sign-in starts asks for v1/me too: the answer is scripted once it is in.
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        backend.script("v1/me", c.answer);
        // The three checks belong together: either the deletion counts, the user is signed out and
        // no error shows, or it fails, the user stays and the error says why.
        EXPECT_EQ(*runTask(model->deleteAccount()), c.deleted);
        EXPECT_EQ(store->state().isSignedIn(), !c.deleted);
        EXPECT_EQ(model->error().has_value(), !c.deleted);
    }
}

TEST_F(AccountTest, AccountDeletedAnswerSignsOutAndKeepsTheError)
{
    ASSERT_TRUE(runTask(model->load()));
    backend.script("v1/billing/portal",
                   BackendEmulator::error(409, "NO_SUBSCRIPTION", "You have no subscription."));
    ASSERT_TRUE(runTask(model->openBillingPortal()));
    ASSERT_EQ(model->error(), QStringLiteral("You have no subscription."));
    // The report of the first load is dropped, so that the list at the end holds only what the
    // deleted account causes.
    loads.clear();

    // The account is really deleted at the backend, not scripted away, so the load gets the same
    // answer as any later request for it.
    backend.deleteUser(annId);
    ASSERT_TRUE(runTask(model->load()));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), kDeletedText);
    EXPECT_EQ(model->me(), std::nullopt);
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->error(), QStringLiteral("You have no subscription.")) << "the error stays";
    // The sign-out's account change reports the absent user and loads nobody.
    EXPECT_EQ(accountChanges, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(loads, (QList<std::optional<AccountSnapshot>>{std::nullopt}));

    // Only that code signs out.
    EXPECT_FALSE(model->handleAccountDeleted(BackendError(410, "GONE", "Gone.")));
}

// ---- answers for an account that is no longer signed in -----------------------------------------

TEST_F(AccountTest, LateAnswersForAnotherAccountAreDropped)
{
    // Ann's load is held at the backend while Bob signs in; meanwhile Ann's account is deleted.
    backend.script("v1/me", Behaviour::hold());
    // The task runs as soon as it is made: its request reaches the backend while the test merely
    // waits. The task is kept, to be finished after the switch.
    auto annLoad = model->load();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.script("v1/billing/checkout", Behaviour::hold());
    auto annCheckout = model->checkout(QStringLiteral("pro_monthly"));
    backend.script("v1/me/export", Behaviour::hold());
    auto annExport = model->exportData(home.filePath(QStringLiteral("ann.json")));
    // Ann's three requests must have taken their holds before the switch; otherwise Bob's own load
    // of v1/me could be the one held back.
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 3; }));

    switchToBob();
    // Waiting for the end of the load as well makes sure that its report is already in the list
    // copied below, so that a later difference can come only from Ann's answers.
    ASSERT_TRUE(waitUntil([&] { return model->me().has_value() && !model->isLoading(); }));
    ASSERT_EQ(model->me()->user.id, bobId);
    const auto bobsLoads = loads;

    // The order matters: held requests are answered when they are released, so with the deletion
    // done first, Ann's come back as ACCOUNT_DELETED, the answer that would sign Bob out if it
    // were taken as his.
    backend.deleteUser(annId);
    EXPECT_EQ(backend.releaseHeld(), 3);
    ASSERT_TRUE(runTask(std::move(annLoad)));
    ASSERT_TRUE(runTask(std::move(annCheckout)));
    // The export answers false without leaving an error, since the failure concerns an account
    // that is no longer the one shown.
    EXPECT_EQ(runTask(std::move(annExport)), false);

    // Ann's ACCOUNT_DELETED neither signs Bob out nor touches his account.
    EXPECT_EQ(store->state(), State::signedIn(kBob));
    EXPECT_EQ(model->me()->user.id, bobId);
    EXPECT_EQ(loads, bobsLoads);
    EXPECT_FALSE(model->error().has_value());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("ann.json"))));
}

// A model destroyed while its requests wait at the backend: each ends once its answer comes, and
// none opens a page, writes the export or signs out for the model that has gone.
TEST_F(AccountTest, AModelDestroyedWhileItsRequestsWaitResumesNothing)
{
    // Two holds on one path: the load and the deletion both ask for v1/me. The export has a path
    // of its own and needs its own script.
    backend.script("v1/me", Behaviour::hold(), 2);
    auto loading = model->load();
    backend.script("v1/billing/checkout", Behaviour::hold());
    auto checkout = model->checkout(QStringLiteral("pro_monthly"));
    backend.script("v1/me/export", Behaviour::hold());
    const QString exportPath = home.filePath(QStringLiteral("export.json"));
    auto exporting = model->exportData(exportPath);
    auto deleting = model->deleteAccount();
    // Load, checkout, export and deletion make four. All must be waiting before the model goes, or
    // the test would not show what happens to requests already sent.
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 4; }));

    // The tasks belong to the test and outlive the model, so each resumes after its model is gone
    // and must notice that before touching it.
    model.reset();
    EXPECT_EQ(backend.releaseHeld(), 4);
    ASSERT_TRUE(runTask(std::move(loading)));
    ASSERT_TRUE(runTask(std::move(checkout)));
    EXPECT_EQ(runTask(std::move(exporting)), false);
    // False although the backend carried the deletion out: with the model gone, nobody takes up
    // the result, so it is not reported as done.
    EXPECT_EQ(runTask(std::move(deleting)), false);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(exportPath));
    // The backend deleted the account, but no model is there to sign anybody out.
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
}
