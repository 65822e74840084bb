#pragma once

#include "core/Result.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

// Where each account's data lives: the data root (XDG data home + "Daloro"), then "Accounts", then
// the account id. Older versions kept one unscoped set of the same items in the data root; those
// move into the first account shown.
//
// Any thread; every call works on the file system directly and keeps no state.
namespace daloro::AccountFolders {

inline constexpr QLatin1StringView kAccounts{"Accounts"};

// The items of an account folder that older versions kept in the data root, in the order they move.
[[nodiscard]] QStringList legacyItems();

// The user's data root: the XDG data home and "Daloro".
[[nodiscard]] QString defaultDataRoot();

// The folder of account `id` under `root`. The id is the sign-in service's and is used as one path
// component only: an empty id, ".", "..", or one holding a slash, a backslash or a NUL gives none,
// so that no id can name a folder outside "Accounts".
[[nodiscard]] std::optional<QString> accountFolder(const QString &root, const QString &id);

// Moves each legacy item of `root` into `accountFolder` when the item exists there and not yet in
// the account folder (an existing one is never merged or replaced). The account folder is made
// (0700) only when something moves. Each move is logged, also one that fails; a failed item stays
// where it was and the others go on.
void migrateLegacyFiles(const QString &accountFolder, const QString &root);

// Deletes the folder of account `id` under `root` with everything in it. Links inside are removed,
// never followed; an account folder that is a link is removed as a link. Nothing happens outside
// "<root>/Accounts": a root whose "Accounts" is a link, or an id that names no account folder, is
// refused. A folder that is already gone counts as deleted. Fails with one plain line.
[[nodiscard]] Result<void, QString> removeAccountFolder(const QString &root, const QString &id);

} // namespace daloro::AccountFolders
