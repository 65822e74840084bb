#pragma once

#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace daloro {

// Asks where to save a file with the desktop's file dialog (Qt's, which follows the desktop's
// portal where there is one): `name` is offered in the user's home folder, `filter` the file type
// ("JSON (*.json)"). The dialog is window-modal but does not block the event loop; the path the
// user chose comes back, or none when they cancelled. Main thread.
QCoro::Task<std::optional<QString>> chooseSaveFile(const Clock &clock, QString name, QString filter);

} // namespace daloro
