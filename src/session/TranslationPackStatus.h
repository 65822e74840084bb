#pragma once

namespace daloro {

// Whether this computer can translate a language pair on the device.
enum class TranslationPackStatus {
    // The pack is installed: instant translation works.
    installed,
    // The pair can be translated once its pack is installed; until then instant translation is off.
    supported,
    // Nothing that this computer can install translates the pair on the device.
    unsupported,
};

} // namespace daloro
