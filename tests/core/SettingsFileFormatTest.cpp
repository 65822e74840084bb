#include "core/SettingsFileFormat.h"

#include "support/TempHome.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QRect>
#include <QSettings>
#include <QUuid>
#include <gtest/gtest.h>

namespace daloro {
namespace {

// The file's own characters and those it escapes or quotes, the first ones of each UTF-8 length,
// CJK, and the characters QSettings spells its forms with.
const QString kAwkward = QString::fromUtf8("aZ09 \t\n\r\"\\;,=@%/[]()#_-.+xX\x7f\x01\x1f"
                                           "\xc2\x80\xc3\xa9\xdf\xbf\xe0\xa0\x80"
                                           "稟議根回し한국어\xef\xbb\xbf\xef\xbf\xbd");

QString randomText(QRandomGenerator &random, int longest)
{
    QString s;
    const int length = random.bounded(longest + 1);
    for (int i = 0; i < length; ++i) {
        const int kind = random.bounded(100);
        if (kind < 2)
            s += QChar(u'\0');
        else if (kind < 3)
            s += QChar(char16_t(0xD800 + random.bounded(0x800))); // half a surrogate pair
        else if (kind < 6)
            s += QString::fromUtf8("😀");
        else if (kind < 9)
            s += QChar(char16_t(random.bounded(0x20, 0xD800)));
        else
            s += kAwkward[random.bounded(kAwkward.size())];
    }
    const int start = random.bounded(12);
    if (start == 0)
        s.prepend(u'@');
    else if (start == 1)
        s.prepend(QStringLiteral("@ByteArray("));
    return s;
}

// A value of a type the program stores (texts, truth values, numbers, lists of texts, bytes such
// as JSON), or of one QSettings writes in a form of its own.
QVariant randomValue(QRandomGenerator &random, bool inList = false)
{
    switch (random.bounded(inList ? 4 : 12)) {
    case 0:
        return random.bounded(2) == 1;
    case 1:
        return int(random.generate());
    case 2:
        return random.generateDouble() * 1000 - 500;
    case 3:
        return randomText(random, 12);
    case 4:
        return qint64(random.generate64());
    case 5: {
        QStringList list;
        for (int i = random.bounded(4); i > 0; --i)
            list.append(randomText(random, 8));
        return list;
    }
    case 6: {
        if (random.bounded(2) == 0)
            return QByteArray(R"({"name":"Anna, \"A\"","about":"稟議; C:\\x"})");
        QByteArray bytes;
        for (int i = random.bounded(20); i > 0; --i)
            bytes += char(random.bounded(256));
        return bytes;
    }
    case 7: {
        QVariantList list;
        for (int i = random.bounded(4); i > 0; --i)
            list.append(randomValue(random, true));
        return list;
    }
    case 8:
        return QRect(random.bounded(100) - 50, random.bounded(100), random.bounded(100), random.bounded(100));
    case 9:
        return QDateTime::fromMSecsSinceEpoch(qint64(random.bounded(1u << 31)) * 1000, Qt::UTC);
    case 10:
        return QUuid::createUuid();
    default:
        return randomText(random, 60);
    }
}

// A key as the program names them (a base, ".", an account id) or of awkward characters, groups
// ("/") and QSettings' own group names among them.
QString randomKey(QRandomGenerator &random)
{
    switch (random.bounded(8)) {
    case 0:
        return QStringLiteral("glossary.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    case 1:
        return QStringLiteral("General");
    case 2:
        return QStringLiteral("general/") + randomText(random, 4) + u'k';
    default: {
        QString k;
        for (int i = random.bounded(1, 10); i > 0; --i)
            k += random.bounded(6) == 0 ? QChar(u'/') : kAwkward[random.bounded(kAwkward.size())];
        // Ends in a letter: a key of slashes alone is no key to QSettings.
        return k + u'k';
    }
    }
}

class SettingsFileFormatTest : public ::testing::Test
{
protected:
    // A new file of `bytes` (each path once: QSettings keeps what it read of a path).
    QString fileOf(const QByteArray &bytes)
    {
        const QString path = m_home.filePath(QStringLiteral("%1.conf").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Whether `values` are what QSettings reads from `bytes`: the same keys, each with the same value
    // of the same type (the keys QSettings cannot look up, such as "" or "/k", by their names only).
    ::testing::AssertionResult readsAsQSettings(const QSettings::SettingsMap &values, const QByteArray &bytes)
    {
        const QSettings settings(fileOf(bytes), QSettings::IniFormat);
        QStringList expected = settings.allKeys();
        QStringList keys = values.keys();
        expected.sort();
        keys.sort();
        if (keys != expected)
            return ::testing::AssertionFailure() << "keys " << keys.join(u'|').toStdString() << " for "
                                                 << expected.join(u'|').toStdString();
        for (const QString &k : std::as_const(keys)) {
            if (k.isEmpty() || k.startsWith(u'/') || k.endsWith(u'/') || k.contains(QLatin1String("//")))
                continue;
            const QVariant theirs = settings.value(k);
            const QVariant ours = values.value(k);
            if (ours != theirs || ours.metaType() != theirs.metaType()) {
                QString shown;
                QDebug(&shown) << k << "is" << ours << "for" << theirs;
                return ::testing::AssertionFailure() << shown.toStdString();
            }
        }
        return ::testing::AssertionSuccess();
    }

    test::TempHome m_home;
    int m_files = 0;
};

// Random sets of values written by QSettings (in its INI format, which its native format is on
// Linux) and by this writer give the same bytes, which this reader reads as QSettings does.
TEST_F(SettingsFileFormatTest, WritesTheTextQSettingsWritesAndReadsItBack)
{
    QRandomGenerator random(20261213);
    for (int round = 0; round < 250; ++round) {
        const QString path = m_home.filePath(QStringLiteral("written-%1.conf").arg(round));
        QSettings::SettingsMap values;
        {
            QSettings settings(path, QSettings::IniFormat);
            for (int i = random.bounded(12); i > 0; --i)
                settings.setValue(randomKey(random), randomValue(random));
            for (const QString &k : settings.allKeys())
                values.insert(k, settings.value(k));
        }
        QFile file(path);
        const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QByteArray ours = SettingsFileFormat::toText(values);
        ASSERT_EQ(ours, written) << "round " << round;
        ASSERT_TRUE(readsAsQSettings(SettingsFileFormat::fromText(written), written)) << "round " << round;
    }
}

// Texts of the file's syntax at random, well formed or not (groups, comments, quotes, escapes,
// lists, %-codes, @ forms, byte order marks, cut UTF-8) read as QSettings reads them.
TEST_F(SettingsFileFormatTest, ReadsAnyTextAsQSettingsReadsIt)
{
    // The pieces, split at "|"; the empty one stands for a NUL byte.
    const QList<QByteArray> pieces =
        QByteArray(
            "[|]|=|;|\"|\\|,| |\t|\n|\r|\r\n|%|U|0|7|8|a|F|x|key|=value|\n[group]\n|general|%General|@|@@|"
            "@ByteArray(|@String(|@Invalid()|@Rect(1 2 3 4)|@Size(|@Point(|)|\\x|\\0|\\101|\\n|\\\n|"
            "\\\r\n|\\q|\\\"|\\x4142|%U0041|%41|%0x1|%U0x12|%+1| 1|1, 2|\x0b|\f|\xc3\xa4|\xc3|\xa4|"
            "\xe7\xa8\x9f|\xf0\x9f\x98\x80|\xff|\xef\xbb\xbf|")
            .split('|');
    QRandomGenerator random(61);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        for (int i = random.bounded(40); i > 0; --i) {
            const QByteArray &piece = pieces[random.bounded(pieces.size())];
            bytes += piece.isEmpty() ? QByteArray(1, '\0') : piece;
        }
        ASSERT_TRUE(readsAsQSettings(SettingsFileFormat::fromText(bytes), bytes))
            << "round " << round << ": " << bytes.toPercentEncoding(" =[];,\"\\@%").toStdString();
    }
}

} // namespace
} // namespace daloro
