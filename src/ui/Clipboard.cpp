/*
 * Hands the text to Qt's clipboard, skipping the call when there is none.
 */
#include "ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace daloro {

void copyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace daloro
