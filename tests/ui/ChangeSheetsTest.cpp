// The change-password and change-e-mail sheets' models over a store signed in to the local auth
// service: the checks, the service's answers, the steps of an e-mail change and its completion;
// and the e-mail sheet itself taken through a whole change. The store's keyring answers as the
// desktop's does, in a local event loop of its own.
#include "ViewTestSupport.h"
#include "auth/AuthTestSupport.h"
#include "ui/ChangeEmailModel.h"
#include "ui/ChangePasswordModel.h"

using namespace daloro;
using namespace daloro::test;
using Step = ChangeEmailModel::Step;

namespace {

const QString kNew = QStringLiteral("ann.new@example.com");

class ChangeSheetsTest : public AuthServiceTest
{
protected:
    void SetUp() override
    {
        AuthServiceTest::SetUp();
        keyring = &desktopKeyring;
        emulator.addUser(kAnn, kPassword);
        store = signedInStore(kAnn);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
    }

    LoopingSecretStore desktopKeyring;
    std::unique_ptr<AuthStore> store;
};

void settlePassword(ChangePasswordModel &sheet)
{
    EXPECT_TRUE(waitUntil([&] { return !sheet.saving(); }, 15s));
}

void settleEmail(ChangeEmailModel &sheet)
{
    EXPECT_TRUE(waitUntil([&] { return !sheet.working(); }, 15s));
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(ChangeSheetsTest, PasswordMismatchRefusalAndSuccess)
{
    ChangePasswordModel sheet(*store);
    EXPECT_FALSE(sheet.canSave());
    // Return in the confirmation with nothing typed above it: nothing at all.
    sheet.save();
    EXPECT_EQ(sheet.error(), QString());

    // Typed, with the confirmation empty or different (nothing trimmed): a mismatch, no request.
    sheet.setPassword(QStringLiteral("secret-2"));
    emulator.clearRequests();
    for (const char *confirmation : {"", "secret-2 ", "Secret-2"}) {
        sheet.setConfirmation(QLatin1String(confirmation));
        sheet.save();
        EXPECT_EQ(sheet.error(), QStringLiteral("The passwords don't match.")) << confirmation;
    }
    EXPECT_TRUE(emulator.requests().isEmpty());

    // The service's refusal keeps both fields.
    sheet.setPassword(kPassword);
    sheet.setConfirmation(kPassword);
    ASSERT_TRUE(sheet.canSave());
    sheet.save();
    EXPECT_FALSE(sheet.canSave());
    settlePassword(sheet);
    EXPECT_EQ(sheet.error(), QStringLiteral("That's already your password. Choose a different one."));
    EXPECT_EQ(sheet.password(), kPassword);
    EXPECT_FALSE(sheet.saved());

    sheet.setPassword(QStringLiteral("secret-2"));
    sheet.setConfirmation(QStringLiteral("secret-2"));
    sheet.save();
    settlePassword(sheet);
    EXPECT_TRUE(sheet.saved());
    EXPECT_EQ(sheet.error(), QString());
    EXPECT_EQ(sheet.doneText(), QStringLiteral("Your password was changed. Use it next time you sign in with "
                                               "<b>ann@example.com</b>."));
    EXPECT_TRUE(await(auth->signIn(kAnn, QStringLiteral("secret-2"))).ok());
}

// The store's checks on the typed address, and the service's refusal of a taken one.
TEST_F(ChangeSheetsTest, EmailAddressChecks)
{
    emulator.addUser(QStringLiteral("bob@example.com"), kPassword);
    ChangeEmailModel sheet(*store);
    settleEmail(sheet);
    EXPECT_EQ(sheet.step(), Step::Address);
    EXPECT_EQ(sheet.message(),
              QStringLiteral("Currently <b>ann@example.com</b>. We'll email a code to the new "
                             "address to confirm it."));
    struct Case
    {
        const char *typed;
        const char *error;
    };
    const Case cases[] = {
        {"   ", "Enter your email address."},
        {"ANN@Example.com", "That's already your email."},
        {"bob@example.com", "Another account already uses this email."},
    };
    for (const Case &c : cases) {
        sheet.setNewEmail(QLatin1String(c.typed));
        EXPECT_TRUE(sheet.canSend());
        sheet.sendCode();
        settleEmail(sheet);
        EXPECT_EQ(sheet.shownError(), QLatin1String(c.error)) << c.typed;
        EXPECT_EQ(sheet.step(), Step::Address);
        EXPECT_EQ(sheet.newEmail(), QLatin1String(c.typed));
    }
}

// A change confirmed by a code from each address, the second in full-width digits; the sheet shows
// the half-confirmed wording in between and is done once the store signs in with the new address.
TEST_F(ChangeSheetsTest, EmailChangeByCodesFromBothAddresses)
{
    ChangeEmailModel sheet(*store);
    settleEmail(sheet);
    sheet.setNewEmail(QStringLiteral(" ") + kNew);
    sheet.sendCode();
    settleEmail(sheet);
    ASSERT_EQ(sheet.step(), Step::Confirmation);
    EXPECT_TRUE(
        sheet.message().startsWith(QStringLiteral("We sent a link and code to <b>ann.new@example.com</b>.")));
    EXPECT_TRUE(sheet.message().contains(QStringLiteral("If <b>ann@example.com</b> gets an email too")));

    // Five digits fail at the store although the button allowed them; the code stays.
    sheet.setCode(QStringLiteral("12345"));
    sheet.confirm();
    settleEmail(sheet);
    EXPECT_EQ(sheet.shownError(), QStringLiteral("Enter the code from the email."));
    EXPECT_EQ(sheet.code(), QStringLiteral("12345"));

    const QString current = lastCode(kAnn, QStringLiteral("email_change_current"));
    sheet.setCode(current.left(3) + QStringLiteral(" ") + current.mid(3));
    sheet.confirm();
    settleEmail(sheet);
    EXPECT_EQ(sheet.shownError(), QString());
    EXPECT_EQ(sheet.code(), QString());
    EXPECT_TRUE(sheet.message().startsWith(QStringLiteral("One of the two is confirmed.")));

    sheet.setCode(fullWidthDigits(lastCode(kNew, QStringLiteral("email_change_new"))));
    sheet.confirm();
    settleEmail(sheet);
    ASSERT_EQ(store->state(), State::signedIn(kNew));
    EXPECT_EQ(sheet.step(), Step::Done);
    EXPECT_EQ(sheet.changedTo(), kNew);
    EXPECT_EQ(
        sheet.message(),
        QStringLiteral("Your account now uses <b>ann.new@example.com</b>. Sign in with it from now on."));
}

// "Use a Different Email" goes back with the address kept; a change confirmed elsewhere is seen
// when a sheet opens and when the store refreshes it (as on the application's activation).
TEST_F(ChangeSheetsTest, DifferentAddressAndChangesFinishedElsewhere)
{
    auto sheet = std::make_unique<ChangeEmailModel>(*store);
    settleEmail(*sheet);
    sheet->setNewEmail(kNew);
    sheet->sendCode();
    settleEmail(*sheet);
    ASSERT_EQ(sheet->step(), Step::Confirmation);
    sheet->setCode(QStringLiteral("1"));
    sheet->useDifferentEmail();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->step(), Step::Address) << "no change is done when the pending one is dropped";
    EXPECT_EQ(sheet->newEmail(), kNew);
    EXPECT_EQ(sheet->code(), QString());

    sheet->sendCode();
    settleEmail(*sheet);
    ASSERT_EQ(sheet->step(), Step::Confirmation);
    // Both links opened on another device.
    EXPECT_FALSE(lastLink(kAnn, QStringLiteral("email_change_current")).isEmpty());
    EXPECT_FALSE(lastLink(kNew, QStringLiteral("email_change_new")).isEmpty());
    // A sheet opened now refreshes on its own.
    auto reopened = std::make_unique<ChangeEmailModel>(*store);
    EXPECT_TRUE(waitUntil([&] { return reopened->step() == Step::Done; }, 15s));
    EXPECT_EQ(sheet->step(), Step::Done);
}

// The sheet as the account page shows it, through both codes: the address step, the code step,
// then the done step with the new address and only "Done" to press, which closes it.
TEST_F(ChangeSheetsTest, TheEmailSheetShowsItsDoneStepAfterBothCodes)
{
    ViewHarness views;
    ChangeEmailModel sheet(*store);
    settleEmail(sheet);
    WindowPtr window = views.host(R"(
import QtQuick
import QtQuick.Controls
import Daloro.Ui
import Daloro.Account
Window {
    id: window
    required property ChangeEmailModel sheet
    width: 480
    height: 560
    ChangeEmailSheet {
        objectName: "emailSheet"
        parent: Overlay.overlay
        sheet: window.sheet
        Component.onCompleted: open()
    }
}
)",
                                  {{QStringLiteral("sheet"), QVariant::fromValue(&sheet)}});
    ASSERT_TRUE(window);
    window->show();
    QQuickItem *field = item(*window, "newEmailField");
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    typeInto(field, kNew);
    click(item(*window, "sendCodeButton"));
    settleEmail(sheet);
    QQuickItem *code = item(*window, "codeField");
    ASSERT_TRUE(code->isVisible());
    EXPECT_FALSE(field->isVisible());
    expectCodeTypedOverItsHint(code, item(*window, "codePlaceholder"), QStringLiteral("000000"));
    sheet.setCode(QString());

    for (const QString &to : {kAnn, kNew}) {
        typeInto(code, lastCode(to, to == kAnn ? QStringLiteral("email_change_current")
                                               : QStringLiteral("email_change_new")));
        click(item(*window, "confirmButton"));
        settleEmail(sheet);
        EXPECT_EQ(sheet.shownError(), QString()) << to.toStdString();
    }
    ASSERT_EQ(store->state(), State::signedIn(kNew));
    EXPECT_EQ(sheet.step(), Step::Done);
    EXPECT_EQ(
        item(*window, "message")->property("text").toString(),
        QStringLiteral("Your account now uses <b>ann.new@example.com</b>. Sign in with it from now on."));
    for (const char *gone : {"newEmailField", "codeField", "confirmButton"})
        EXPECT_FALSE(item(*window, QLatin1String(gone))->isVisible()) << gone;
    QQuickItem *done = item(*window, "doneButton");
    ASSERT_TRUE(done->isVisible());
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("emailSheet"));
    ASSERT_TRUE(dialog);
    click(done);
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
}
