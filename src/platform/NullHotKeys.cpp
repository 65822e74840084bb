#include "platform/NullHotKeys.h"

namespace daloro {

void NullHotKeys::bind(QList<Binding> bindings)
{
    // Nothing is grabbed, so nothing of the actions is kept either.
    Q_UNUSED(bindings);
    Q_EMIT grabsChanged();
}

} // namespace daloro
