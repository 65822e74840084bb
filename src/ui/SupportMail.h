#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace daloro {

// The "Contact Support" mail: to `address`, subject "Tovi? support", and a body that leaves room
// to write above a dash line naming the program's version and build ("?" for either when unknown)
// and the system ("Debian GNU/Linux 12 (bookworm)"; "?" when unknown).
[[nodiscard]] QUrl supportMailUrl(const QString &address, const QString &version, const QString &build,
                                  const QString &system);

// The system's name as os-release gives it (PRETTY_NAME, its quotes and escapes undone); empty
// when the text has none.
[[nodiscard]] QString prettySystemName(const QByteArray &osRelease);
// The same from this computer's os-release file (/etc, else /usr/lib), read bounded and never
// through a link; empty when neither can be read.
[[nodiscard]] QString prettySystemName();

} // namespace daloro
