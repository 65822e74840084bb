#pragma once

#include "voice/VoicePrint.h"

#include <QString>

namespace daloro {

// A voice print and the name of the saved person it was filed under.
struct NamedVoicePrint
{
    QString name;
    VoicePrint::Print voicePrint;

    friend bool operator==(const NamedVoicePrint &, const NamedVoicePrint &) = default;
};

} // namespace daloro
