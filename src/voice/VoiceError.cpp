#include "voice/VoiceError.h"

#include <QCoreApplication>

namespace daloro {

QString VoiceError::message() const
{
    switch (m_kind) {
    case Kind::unusableEmbedding:
        return QCoreApplication::translate("VoiceError",
                                           "The voice sample was too quiet or unclear to recognize.");
    case Kind::modelMissing:
        //: The argument is a file path
        return QCoreApplication::translate("VoiceError", "The voice model is missing (%1).").arg(m_detail);
    case Kind::modelDamaged:
        //: The argument is a short technical reason in English
        return QCoreApplication::translate("VoiceError", "The voice model is damaged: %1.").arg(m_detail);
    case Kind::modelOtherFamily:
        //: The argument is a model name such as “daloro-logmel-2”
        return QCoreApplication::translate("VoiceError", "The voice model is of another kind (%1).")
            .arg(m_detail);
    case Kind::stopped:
        return QCoreApplication::translate("VoiceError", "Voice recognition has stopped.");
    }
    return {};
}

} // namespace daloro
