#include "../TranscriptTestSupport.h"
#include "platform/ApertiumEngine.h"
#include "platform/PackageKitInstaller.h"
#include "platform/bus/FakePackageKit.h"
#include "ui/InstallOfferModel.h"
#include "ui/ReadinessModel.h"

#include <QDBusConnection>
#include <QFile>
#include <QPointer>

// The transcript window's offer to install the pair's translation pack, installed through the
// program's own engine and PackageKit installer, against a stand-in PackageKit on the private
// session bus that scripts/test starts. The stand-in holds each install until the case lets it end,
// so that a case can close the window while PackageKit is still at work.

using namespace daloro;
using namespace daloro::test;

namespace {

const QString kPackage = QStringLiteral("apertium-eng-spa");
const QString kPackageId = QStringLiteral("apertium-eng-spa;0.8.1-2;all;debian");

class InstallOfferTest : public TranscriptSessionTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "scripts/test starts a private session bus";
        // Apertium's listing of its modes is a script that reads what the case "installed": the
        // machine's own Apertium pair is never seen.
        ASSERT_TRUE(scripts.isValid());
        QFile lister(scripts.filePath(QStringLiteral("apertium")));
        ASSERT_TRUE(lister.open(QIODevice::WriteOnly));
        lister.write(QStringLiteral("#!/bin/sh\ncat '%1' 2>/dev/null\nexit 0\n").arg(modesFile()).toUtf8());
        lister.close();
        ASSERT_TRUE(lister.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ApertiumEngine::Options options;
        options.apertium = lister.fileName();
        options.dataDir = scripts.path();
        const auto realClock = std::make_shared<SystemClock>();
        otherTranslation = std::make_shared<ApertiumEngine>(
            realClock, std::make_shared<PackageKitInstaller>(QDBusConnection::sessionBus(), realClock),
            options);
        TranscriptSessionTest::SetUp();
    }

    QString modesFile() const { return scripts.filePath(QStringLiteral("modes")); }
    // What installing the package leaves behind: Apertium lists the pair's mode.
    void packArrives()
    {
        QFile modes(modesFile());
        ASSERT_TRUE(modes.open(QIODevice::WriteOnly));
        modes.write("eng-spa\n");
    }

    // A stand-in PackageKit put on the bus (in place of the last one), which holds each install; the
    // window open on the checklist, its offer raised from the pack's row.
    void raiseTheOffer()
    {
        kit.reset();
        kit = std::make_unique<FakePackageKit>(QList<FakeState::Package>{{2, kPackageId}});
        ASSERT_TRUE(kit->registered());
        kit->state.silentInstall = true;
        run(controller->refreshTranslationPack());
        ASSERT_EQ(controller->translationPackStatus(), TranslationPackStatus::supported);
        view = std::make_unique<TranscriptViewModel>(windowServices());
        QQuickWindow &w = open();
        QQuickItem *download = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (download = items(w, QStringLiteral("readinessDownload")).value(0)); }));
        click(download);
        ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("installOfferInstall")).isEmpty(); }));
        EXPECT_EQ(texts(items(w, QStringLiteral("installOfferPackage"))),
                  QStringList{QStringLiteral("Package: ") + kPackage});
        EXPECT_TRUE(kit->state.calls.isEmpty()) << "nothing installs before the user says yes";
    }

    // The offer raised, "Install" pressed: returns once the stand-in has the install in hand.
    void installFromTheWindow()
    {
        raiseTheOffer();
        if (HasFatalFailure())
            return;
        click(items(*window, QStringLiteral("installOfferInstall")).value(0));
        ASSERT_TRUE(waitUntil([&] { return kit->state.calls.size() == 2; }));
        EXPECT_EQ(kit->state.calls, (QStringList{QStringLiteral("Resolve 2 ") + kPackage,
                                                 QStringLiteral("InstallPackages 2 ") + kPackageId}));
        EXPECT_TRUE(view->installOffer()->installing());
        expectButtonsWait();
    }

    // Escape pressed in the window, which has the keyboard.
    void escape()
    {
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(window.get(), &key);
        }
    }

    // While the install runs, the dialog's buttons wait.
    void expectButtonsWait()
    {
        for (const char *button : {"installOfferInstall", "installOfferNotNow"}) {
            const QQuickItem *shown = items(*window, QString::fromLatin1(button)).value(0);
            ASSERT_TRUE(shown) << button;
            EXPECT_FALSE(shown->isEnabled()) << button;
        }
    }

    // The checklist of a window opened now offers the pack, or not.
    bool checklistOffersThePack()
    {
        const TranscriptViewModel fresh(windowServices());
        for (const QVariant &row : fresh.readiness()->items())
            if (row.toMap()[QStringLiteral("canDownload")].toBool())
                return true;
        return false;
    }

    TempHome scripts;
    std::unique_ptr<FakePackageKit> kit;
};

} // namespace

// Through the window: the dialog names the package, the buttons wait while PackageKit works, and
// once it is done the dialog goes and the pair translates on this computer.
TEST_F(InstallOfferTest, TheWindowInstallsThePackThroughPackageKit)
{
    installFromTheWindow();
    ASSERT_FALSE(HasFatalFailure());

    packArrives();
    kit->state.finish();
    ASSERT_TRUE(waitUntil([&] { return !view->installOffer()->installing(); }));
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
    EXPECT_FALSE(view->installOffer()->shown());
    EXPECT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("installOfferInstall")).isEmpty(); }))
        << "the dialog closes";
    EXPECT_FALSE(checklistOffersThePack());
    EXPECT_FALSE(controller->lastError());
}

// The window and its view model go while PackageKit installs: the install still ends, in success
// or failure, and the session takes its outcome (the new status, or the error naming the package);
// the installer cancels nothing, and the sanitizers see no use of the gone view nor a coroutine left
// waiting.
TEST_F(InstallOfferTest, AnInstallGoesOnWhenTheWindowCloses)
{
    for (const QString &error : {QString(), QStringLiteral("Not authorized")}) {
        SCOPED_TRACE(error.isEmpty() ? "installed" : "refused");
        QFile::remove(modesFile());
        installFromTheWindow();
        ASSERT_FALSE(HasFatalFailure());

        const QPointer<InstallOfferModel> offer = view->installOffer();
        window.reset();
        view.reset();
        ASSERT_FALSE(offer);
        EXPECT_TRUE(controller->translationDownloadOffer()) << "the offer stands until the install ends";

        if (error.isEmpty())
            packArrives();
        kit->state.finish(error);
        ASSERT_TRUE(waitUntil([&] { return !controller->translationPackDownloading(); }));
        EXPECT_FALSE(controller->translationDownloadOffer());
        if (error.isEmpty()) {
            EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
            EXPECT_FALSE(controller->lastError());
            EXPECT_FALSE(checklistOffersThePack());
        } else {
            ASSERT_TRUE(controller->lastError());
            EXPECT_TRUE(controller->lastError()->contains(kPackage))
                << controller->lastError()->toStdString();
            EXPECT_TRUE(controller->lastError()->contains(error)) << controller->lastError()->toStdString();
            EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::supported);
            EXPECT_TRUE(checklistOffersThePack()) << "a refused install can be tried again";
        }
        EXPECT_FALSE(kit->state.calls.contains(QStringLiteral("Cancel")));
    }
}

// A window opened again while the install it started still runs shows it running, offers no second
// install (its buttons wait, and a press does nothing), and closes the dialog once it ends.
TEST_F(InstallOfferTest, AWindowReopenedDuringTheInstallShowsItRunning)
{
    installFromTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    window.reset();
    view.reset();

    view = std::make_unique<TranscriptViewModel>(windowServices());
    QQuickWindow &w = open();
    InstallOfferModel &offer = *view->installOffer();
    EXPECT_TRUE(offer.installing());
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("installOfferInstall")).isEmpty(); }));
    expectButtonsWait();
    offer.install();
    offer.notNow();
    EXPECT_TRUE(controller->translationDownloadOffer());
    // A second install would ask for its transaction at once; the first one is seen over only after
    // its status check has run a program, by which time the stand-in has heard any second call.
    packArrives();
    kit->state.finish();
    ASSERT_TRUE(waitUntil([&] { return !offer.installing(); }));
    EXPECT_EQ(kit->state.calls.size(), 2) << kit->state.calls.join(u'\n').toStdString();
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("installOfferInstall")).isEmpty(); }));
}

// Escape on the offer is its "Not Now": the offer goes and nothing installs. While the install runs,
// Escape leaves the dialog and the install alone.
TEST_F(InstallOfferTest, EscapeIsNotNowUnlessTheInstallRuns)
{
    raiseTheOffer();
    ASSERT_FALSE(HasFatalFailure());
    escape();
    EXPECT_TRUE(waitUntil([&] { return !view->installOffer()->shown(); }));
    EXPECT_FALSE(controller->translationDownloadOffer());
    EXPECT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("installOfferInstall")).isEmpty(); }));
    EXPECT_TRUE(kit->state.calls.isEmpty());

    window.reset();
    view.reset();
    installFromTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    escape();
    EXPECT_TRUE(view->installOffer()->installing());
    EXPECT_TRUE(view->installOffer()->shown());
    EXPECT_FALSE(items(*window, QStringLiteral("installOfferInstall")).isEmpty()) << "the dialog stays";
    packArrives();
    kit->state.finish();
    EXPECT_TRUE(waitUntil([&] { return !view->installOffer()->installing(); }));
}
