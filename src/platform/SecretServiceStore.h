#pragma once

#include "core/SecretStore.h"

#include <chrono>

namespace daloro {

// The application's items in the desktop's secret service (gnome-keyring, KWallet's secret
// service, ...) reached through QtKeychain: generic-password items of the service
// "co.halvane.Daloro", one per account name, holding the UTF-8 bytes of the text. There is never a
// plain-text fallback: when no secret service answers, writes fail and reads give nothing.
//
// Main thread only. Each call waits for the secret service before it returns (see SecretServiceStore.cpp for
// how, and why that way).
class SecretServiceStore final : public SecretStore
{
public:
    static constexpr char kService[] = "co.halvane.Daloro";
    // How long one call waits for the secret service before it gives up. Generous, because the
    // service may be asking the user to unlock the keyring.
    static constexpr std::chrono::seconds kTimeout{120};

    // Writes `value` (an empty value deletes the item, which succeeds when there was none).
    // A value holding U+0000 is refused: the secret service stores texts as C strings and would
    // silently cut it there.
    bool set(const QString &value, const QString &account) override;

    // The stored text; nothing when there is no item, the service fails, or the stored bytes are
    // not valid UTF-8.
    [[nodiscard]] std::optional<QString> string(const QString &account) override;
};

} // namespace daloro
