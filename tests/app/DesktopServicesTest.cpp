#include "app/DesktopServices.h"
#include "auth/AuthEmulator.h"
#include "core/AppSettings.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace daloro;
using daloro::test::TempHome;

// The program trusts the certificate authorities that SSL_CERT_FILE names (scripts/emulators names
// the local sign-in emulator's there; Qt itself reads only the system's folders), read from a plain
// file: a link, a file without certificates or a missing one adds nothing.
TEST(DesktopServicesTest, TrustsTheAuthoritiesSslCertFileNamesFromAPlainFileOnly)
{
    TempHome home;
    emu::AuthEmulator emulator;
    ASSERT_TRUE(emulator.listen());
    const QSslCertificate certificate = emulator.certificate();
    ASSERT_FALSE(certificate.isNull());
    const QString pem = home.filePath(QStringLiteral("ca.pem"));
    {
        QFile file(pem);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(certificate.toPem());
    }
    const QString garbage = home.filePath(QStringLiteral("garbage.pem"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    }
    const QString link = home.filePath(QStringLiteral("link.pem"));
    ASSERT_TRUE(QFile::link(pem, link));

    const struct
    {
        QString path;
        QList<QSslCertificate> trusted;
    } cases[] = {
        {pem, {certificate}}, {link, {}}, {garbage, {}}, {home.filePath(QStringLiteral("missing.pem")), {}},
        {QString(), {}},
    };
    for (const auto &c : cases) {
        qputenv("SSL_CERT_FILE", c.path.toLocal8Bit());
        auto desktop = DesktopServices::open();
        ASSERT_TRUE(desktop.ok());
        const AppServices services = (*desktop)->services();
        EXPECT_TRUE(services.trustedCertificates.isEmpty());
        // Nothing is decoded (nor OpenSSL loaded) until a request asks for them.
        if (!c.path.isEmpty()) {
            EXPECT_EQ(services.pendingCertificates.wait_for(std::chrono::seconds(0)),
                      std::future_status::deferred);
        }
        const QList<QSslCertificate> read = services.pendingCertificates.valid()
                                                ? services.pendingCertificates.get()
                                                : QList<QSslCertificate>();
        EXPECT_EQ(read, c.trusted) << c.path.toStdString();
    }
    qunsetenv("SSL_CERT_FILE");
}

// A settings file too large to read does not stop the program: it starts with the defaults, the
// file kept aside beside the new one.
TEST(DesktopServicesTest, StartsWithDefaultSettingsWhenTheSettingsFileIsTooLarge)
{
    TempHome home;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const QString path = AppSettings::defaultFilePath();
    ASSERT_TRUE(path.startsWith(home.path())) << path.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(AppSettings::kMaxFileSize + 1));
    }
    EXPECT_TRUE(DesktopServices::open().ok());
    EXPECT_LT(QFileInfo(path).size(), AppSettings::kMaxFileSize);
    EXPECT_EQ(
        QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("Daloro.conf.too-large-*")}).size(),
        1);
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
}
