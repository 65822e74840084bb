#include "core/ReplyTone.h"

#include <QCoreApplication>
#include <QHash>

namespace daloro {

QString label(ReplyTone tone, MeetingLanguage meetingLanguage)
{
    switch (tone) {
    case ReplyTone::casual:
        //: Tone of a composed reply
        return QCoreApplication::translate("ReplyTone", "Casual");
    case ReplyTone::polite:
        //: Tone of a composed reply
        return QCoreApplication::translate("ReplyTone", "Polite");
    case ReplyTone::formal:
        if (meetingLanguage == MeetingLanguage::japanese) {
            //: Tone of a composed reply, followed by the Japanese word for honorific speech
            return QCoreApplication::translate("ReplyTone", "Formal %1").arg(QStringLiteral("敬語"));
        }
        //: Tone of a composed reply
        return QCoreApplication::translate("ReplyTone", "Formal");
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(ReplyTone tone, size_t seed) noexcept
{
    return ::qHash(enumTextRow(tone).text, seed);
}

} // namespace daloro
