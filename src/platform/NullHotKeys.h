#pragma once

#include "core/HotKeys.h"

namespace daloro {

// The hot keys where this program can grab none (a Wayland session, XWayland included; the
// offscreen platform; no display at all): nothing is held, so the views show no key hints and the
// menus and the panel's controls are the way in.
class NullHotKeys final : public HotKeys
{
public:
    using HotKeys::HotKeys;

    void bind(QList<Binding> bindings) override;
    [[nodiscard]] QStringList grabbed() const override { return {}; }
};

} // namespace daloro
