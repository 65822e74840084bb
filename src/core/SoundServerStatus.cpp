#include "core/SoundServerStatus.h"

#include <QCoreApplication>

namespace daloro {

QString SoundServerStatus::noServerText(const QString &reason)
{
    //: Where listening would start or where it failed to; the argument is what the connection said,
    //: such as "Connection refused (error 6)"
    return QCoreApplication::translate("SoundServerStatus",
                                       "No sound server answers (connect to sound server failed: %1). Start "
                                       "PulseAudio or PipeWire.")
        .arg(reason);
}

} // namespace daloro
