/*
 * Passes a link to QDesktopServices and returns its answer unchanged.
 */
#include "platform/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace daloro {

bool DesktopUrlOpener::operator()(const QUrl &url) const
{
    return QDesktopServices::openUrl(url);
}

} // namespace daloro
