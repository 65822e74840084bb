#include "core/SafeFile.h"

#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace daloro;
using Kind = SafeFile::FileError::Kind;

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

unsigned mode(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

// Everything in the folder but the given names: no temporary file may be left behind.
QStringList strays(const QString &folder, const QStringList &expected)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

} // namespace

TEST(SafeFile, WritesWholePrivateFilesAndNeverThroughALink)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("a.json"));
    ASSERT_TRUE(SafeFile::write(path, "first").ok());
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(mode(path), 0600u);

    // A rewrite replaces the bytes whole and makes a loose file private.
    ASSERT_EQ(::chmod(native(path).constData(), 0644), 0);
    ASSERT_TRUE(SafeFile::write(path, "2").ok());
    EXPECT_EQ(contents(path), "2");
    EXPECT_EQ(mode(path), 0600u);

    // A link in place of the file, or in place of the folder, is refused; the file it points at is
    // left as it was.
    const QString outside = home.filePath(QStringLiteral("outside"));
    put(outside, "keep");
    ASSERT_TRUE(QDir().mkdir(home.filePath(QStringLiteral("real"))));
    const QString linkedFile = home.filePath(QStringLiteral("link.json"));
    ASSERT_EQ(::symlink(native(outside).constData(), native(linkedFile).constData()), 0);
    const QString linkedFolder = home.filePath(QStringLiteral("folder"));
    ASSERT_EQ(::symlink(native(home.filePath(QStringLiteral("real"))).constData(),
                        native(linkedFolder).constData()),
              0);
    ASSERT_TRUE(QDir().mkdir(home.filePath(QStringLiteral("dir.json"))));
    const std::pair<QString, Kind> refused[] = {
        {linkedFile, Kind::link},
        {linkedFolder + QStringLiteral("/b.json"), Kind::link},
        {home.filePath(QStringLiteral("dir.json")), Kind::notRegular},
    };
    for (const auto &[target, kind] : refused) {
        const auto written = SafeFile::write(target, "evil");
        ASSERT_FALSE(written.ok()) << target.toStdString();
        EXPECT_EQ(written.error().kind, kind) << target.toStdString();
    }
    EXPECT_EQ(contents(outside), "keep");
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("real"))).isEmpty());
    EXPECT_EQ(strays(home.path(), {"a.json", "outside", "real", "link.json", "folder", "dir.json"}),
              QStringList());
}

// A full disk or a file size limit: small writes (which a buffered writer reports as done) and large
// ones, into a new file and over an old one. The old bytes stay, nothing half-written is left, and
// the same write succeeds once there is room.
TEST(SafeFile, AFailedWriteLeavesTheOldFileAndNoTrace)
{
    const QByteArray small(100, 's');
    const QByteArray large(256 * 1024, 'l');
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool rewrite;
    } cases[] = {
        {"small new", small, false},
        {"large new", large, false},
        {"small rewrite", small, true},
        {"large rewrite", large, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString path = home.filePath(QStringLiteral("m.json"));
        const QByteArray old(1000, 'o');
        if (c.rewrite) {
            ASSERT_TRUE(SafeFile::write(path, old).ok());
        }
        {
            test::FileSizeLimit limit(10);
            ASSERT_TRUE(limit.active());
            const auto written = SafeFile::write(path, c.bytes);
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error(), (SafeFile::FileError{Kind::system, EFBIG}));
        }
        EXPECT_EQ(contents(path), c.rewrite ? old : QByteArray("<missing>"));
        EXPECT_EQ(strays(home.path(), {"m.json"}), QStringList());
        ASSERT_TRUE(SafeFile::write(path, c.bytes).ok());
        EXPECT_EQ(contents(path), c.bytes);
    }
}

TEST(SafeFile, ReadsOnlyRegularFilesWithinTheBound)
{
    test::TempHome home;
    const qint64 bound = 64;
    put(home.filePath(QStringLiteral("fits")), QByteArray(bound, 'x'));
    put(home.filePath(QStringLiteral("short")), QByteArray("abc"));
    put(home.filePath(QStringLiteral("over")), QByteArray(bound + 1, 'x'));
    put(home.filePath(QStringLiteral("empty")), QByteArray());
    // 64 GiB of nothing: a read of its whole size would fail to allocate and end the process.
    const QString sparse = home.filePath(QStringLiteral("sparse"));
    put(sparse, QByteArray());
    ASSERT_EQ(::truncate(native(sparse).constData(), qint64(64) << 30), 0);
    ASSERT_EQ(::symlink(native(home.filePath(QStringLiteral("fits"))).constData(),
                        native(home.filePath(QStringLiteral("link"))).constData()),
              0);
    ASSERT_EQ(::mkfifo(native(home.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(home.filePath(QStringLiteral("folder"))));

    // In this order, so that each file read into the shared buffer below follows a longer one.
    const std::pair<const char *, std::optional<Kind>> cases[] = {
        {"fits", std::nullopt},    {"short", std::nullopt},    {"over", Kind::tooLarge},
        {"fits", std::nullopt},    {"empty", std::nullopt},    {"sparse", Kind::tooLarge},
        {"link", Kind::link},      {"pipe", Kind::notRegular}, {"folder", Kind::notRegular},
        {"absent", Kind::missing}, {"short", std::nullopt},
    };
    for (const auto &[name, failure] : cases) {
        const QString path = home.filePath(QString::fromLatin1(name));
        const auto read = SafeFile::read(path, bound);
        if (failure) {
            ASSERT_FALSE(read.ok()) << name;
            EXPECT_EQ(read.error().kind, *failure) << name;
        } else {
            ASSERT_TRUE(read.ok()) << name;
            EXPECT_EQ(*read, contents(path)) << name;
        }
    }

    // The same through one buffer, as a reader of many files uses it: each read holds exactly its
    // file (nothing of a longer one before it), a failed one nothing, and the room asked for past
    // the end is there and zeroed.
    constexpr qsizetype kRoom = 16;
    QByteArray buffer;
    for (const auto &[name, failure] : cases) {
        const QString path = home.filePath(QString::fromLatin1(name));
        const auto read = SafeFile::read(path, bound, buffer, kRoom);
        if (failure) {
            ASSERT_FALSE(read.ok()) << name;
            EXPECT_EQ(read.error().kind, *failure) << name;
            EXPECT_TRUE(buffer.isEmpty()) << name;
        } else {
            ASSERT_TRUE(read.ok()) << name;
            EXPECT_EQ(buffer, contents(path)) << name;
            ASSERT_GE(buffer.capacity() - buffer.size(), kRoom) << name;
            EXPECT_EQ(QByteArray(buffer.constData() + buffer.size(), kRoom), QByteArray(kRoom, 0)) << name;
        }
    }
}

TEST(SafeFile, ListsEveryNameOfAFolderButNeverThroughALink)
{
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("meetings"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Every kind of entry is named, none is looked at: the caller checks what it uses.
    put(folder + QStringLiteral("/a.json"), "x");
    put(folder + QStringLiteral("/.hidden"), "x");
    put(folder + QStringLiteral("/caf\u00e9 \u4f1a\u8b70.json"), "x");
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/sub")));
    ASSERT_EQ(::symlink("/nowhere", native(folder + QStringLiteral("/dangling")).constData()), 0);
    auto listed = SafeFile::list(folder);
    ASSERT_TRUE(listed.ok());
    listed->sort();
    EXPECT_EQ(*listed, (QStringList{QStringLiteral(".hidden"), QStringLiteral("a.json"),
                                    QStringLiteral("caf\u00e9 \u4f1a\u8b70.json"), QStringLiteral("dangling"),
                                    QStringLiteral("sub")}));
    ASSERT_TRUE(SafeFile::list(home.filePath(QStringLiteral("meetings/sub")))->isEmpty());

    const QString link = home.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(native(folder).constData(), native(link).constData()), 0);
    const std::pair<QString, Kind> refused[] = {{link, Kind::link},
                                                {folder + QStringLiteral("/a.json"), Kind::notRegular},
                                                {home.filePath(QStringLiteral("absent")), Kind::missing}};
    for (const auto &[path, kind] : refused) {
        const auto failed = SafeFile::list(path);
        ASSERT_FALSE(failed.ok()) << path.toStdString();
        EXPECT_EQ(failed.error().kind, kind) << path.toStdString();
    }
}

TEST(SafeFile, PrivateFoldersAreMadeOrTightenedButNeverLinks)
{
    test::TempHome home;
    const QString nested = home.filePath(QStringLiteral("a/b/c"));
    ASSERT_TRUE(SafeFile::makePrivateFolder(nested).ok());
    for (const char *folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(mode(home.filePath(QString::fromLatin1(folder))), 0700u) << folder;

    // An existing folder of the user's with loose modes is tightened; its parents are not touched.
    ASSERT_EQ(::chmod(native(nested).constData(), 0755), 0);
    ASSERT_EQ(::chmod(native(home.filePath(QStringLiteral("a"))).constData(), 0750), 0);
    ASSERT_TRUE(SafeFile::makePrivateFolder(nested).ok());
    EXPECT_EQ(mode(nested), 0700u);
    EXPECT_EQ(mode(home.filePath(QStringLiteral("a"))), 0750u);

    const QString link = home.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(native(nested).constData(), native(link).constData()), 0);
    const QString file = home.filePath(QStringLiteral("file"));
    put(file, "x");
    const std::pair<QString, Kind> refused[] = {{link, Kind::link}, {file, Kind::notRegular}};
    for (const auto &[path, kind] : refused) {
        const auto made = SafeFile::makePrivateFolder(path);
        ASSERT_FALSE(made.ok()) << path.toStdString();
        EXPECT_EQ(made.error().kind, kind) << path.toStdString();
    }
}

// What a crash left of a write: only regular files named as write() names its temporary files, of
// the targets the caller owns, are removed; everything else stays, links included (never followed).
TEST(SafeFile, RemovesOnlyTheTemporaryFilesAnInterruptedWriteLeft)
{
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString outside = home.filePath(QStringLiteral("outside.tmp"));
    put(outside, "keep");
    const struct
    {
        const char *name;
        bool removed;
    } cases[] = {
        {".voices.json.3k9fz0q1w2e3r.tmp", true},
        {".6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C.json.a.tmp", true},
        {".other.json.3k9fz0q1w2e3r.tmp", false}, // not a target of this caller
        {"voices.json", false},
        {"voices.json.3k9fz0q1w2e3r.tmp", false}, // no leading dot
        {".voices.json.UPPER.tmp", false},
        {".voices.json.3k9fz0q1w2e3r.tmp.bak", false},
        {".voices.json.0123456789abcd.tmp", false}, // longer than a 64-bit number in base 36
    };
    for (const auto &c : cases)
        put(QDir(folder).filePath(QString::fromLatin1(c.name)), "copy");
    // A folder and a link under such names are not files of a write.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral(".voices.json.folder1.tmp")));
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral(".voices.json.link1.tmp"))));

    const auto ours = [](QStringView target) { return target != u"other.json"; };
    const auto removed = SafeFile::removeLeftovers(folder, ours);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, 2);
    for (const auto &c : cases)
        EXPECT_EQ(QFile::exists(QDir(folder).filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral(".voices.json.folder1.tmp"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral(".voices.json.link1.tmp"))).isSymLink());
    EXPECT_EQ(contents(outside), QByteArray("keep"));

    // A missing folder has none; a folder that is a link is not looked into.
    EXPECT_EQ(SafeFile::removeLeftovers(home.filePath(QStringLiteral("missing"))).value(), 0);
    const QString linked = home.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(folder, linked));
    EXPECT_FALSE(SafeFile::removeLeftovers(linked).ok());
}
