/*
 * Works out where an account's data sits on disk, moves older unscoped items there, and deletes it
 * again. Migration and deletion build their paths first, then look at what is there with lstat, so
 * a link is judged as itself and not by its target. Migration logs a failure and goes on with the
 * next item, while deletion returns it to the caller.
 */
#include "app/AccountFolders.h"

#include "core/Log.h"
#include "core/SafeFile.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace daloro::AccountFolders {

namespace {

enum class Kind { missing, folder, link, other };

Kind kindOf(const QString &path)
{
    struct stat info
    {
    };
    // A dangling link is still found here, where stat would follow it and fail.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::missing;
    if (S_ISLNK(info.st_mode))
        return Kind::link;
    return S_ISDIR(info.st_mode) ? Kind::folder : Kind::other;
}

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QStringList legacyItems()
{
    return {QStringLiteral("Meetings"), QStringLiteral("voices.json"), QStringLiteral("voice-clips")};
}

QString defaultDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Daloro");
}

std::optional<QString> accountFolder(const QString &root, const QString &id)
{
    if (id.isEmpty() || id == u"." || id == u".." || id.contains(u'/') || id.contains(u'\\') ||
        id.contains(QChar(u'\0')))
        return std::nullopt;
    // With root "/data/Daloro" and id "u1" this gives "/data/Daloro/Accounts/u1". Nothing is
    // created or looked up.
    return QDir(root).filePath(kAccounts + u'/' + id);
}

void migrateLegacyFiles(const QString &accountFolder, const QString &root)
{
    const QDir from(root);
    const QDir to(accountFolder);
    for (const QString &name : legacyItems()) {
        const QString source = from.filePath(name);
        const QString destination = to.filePath(name);
        // rename can replace an existing file, so anything at the destination, even a dangling
        // link, keeps the item where it is. On a later run a moved item is missing at its source
        // and is skipped.
        if (kindOf(source) == Kind::missing || kindOf(destination) != Kind::missing)
            continue;
        QString failure;
        if (auto made = SafeFile::makePrivateFolder(accountFolder); !made.ok()) {
            failure = made.error().message();
        } else if (std::rename(QFile::encodeName(source).constData(),
                               QFile::encodeName(destination).constData()) != 0) {
            failure = systemMessage(errno);
        }
        if (failure.isEmpty())
            qCInfo(Log::account).noquote()
                << QStringLiteral("moved %1 into the signed-in account's folder").arg(name);
        else
            qCCritical(Log::account).noquote() << QStringLiteral("couldn't move %1: %2").arg(name, failure);
    }
}

Result<void, QString> removeAccountFolder(const QString &root, const QString &id)
{
    const auto folder = accountFolder(root, id);
    if (!folder)
        return fail(QStringLiteral("not an account id"));
    const QString accounts = QDir(root).filePath(kAccounts);
    // This must come before the deletion: remove_all spares the targets of links it meets, but a
    // link in the parent part of its path is still followed by the system.
    switch (kindOf(accounts)) {
    case Kind::missing:
        return {};
    case Kind::folder:
        break;
    case Kind::link:
    case Kind::other:
        return fail(QStringLiteral("the accounts folder is not a plain folder"));
    }
    std::error_code error;
    // remove_all removes links themselves and never descends through them.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(*folder).toStdString()), error);
    if (error)
        return fail(QString::fromStdString(error.message()));
    return {};
}

} // namespace daloro::AccountFolders
