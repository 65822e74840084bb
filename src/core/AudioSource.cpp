#include "core/AudioSource.h"

#include <QCoreApplication>
#include <QHash>

namespace daloro {

QString label(AudioSource source)
{
    switch (source) {
    case AudioSource::meeting:
        //: Label for lines from the meeting audio (other people) when no speaker is known
        return QCoreApplication::translate("AudioSource", "Meeting");
    case AudioSource::me:
        //: Label for the user's own lines, from the microphone
        return QCoreApplication::translate("AudioSource", "Me");
    }
    Q_UNREACHABLE();
    return {};
}

QString logTag(AudioSource source)
{
    switch (source) {
    case AudioSource::meeting:
        return QStringLiteral("Meeting");
    case AudioSource::me:
        return QStringLiteral("Me");
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(AudioSource source, size_t seed) noexcept
{
    return ::qHash(enumTextRow(source).text, seed);
}

} // namespace daloro
