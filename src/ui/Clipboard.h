#pragma once

#include <QString>

namespace daloro {

// Puts `text` on the desktop's clipboard as plain text (nothing without a clipboard).
void copyToClipboard(const QString &text);

} // namespace daloro
