/*
 * Pairs the standard letters with their actions and derives a key's text, which also serves to
 * look up whether it is held.
 */
#include "core/HotKeys.h"

namespace daloro {

QList<HotKeys::Binding> HotKeys::standardBindings(std::function<void()> toggleListening,
                                                  std::function<void()> toggleSubtitles,
                                                  std::function<void()> toggleCatchUp)
{
    return {{kListeningLetter, std::move(toggleListening)},
            {kSubtitlesLetter, std::move(toggleSubtitles)},
            {kCatchUpLetter, std::move(toggleCatchUp)}};
}

QString HotKeys::keyText(char letter)
{
    return QStringLiteral("Ctrl+Alt+%1").arg(QChar(letter).toUpper());
}

QString HotKeys::heldKeyText(char letter) const
{
    const QString text = keyText(letter);
    // Compares whole texts, so grabbed() must spell them as keyText() does: 't' is found only as
    // "Ctrl+Alt+T".
    return grabbed().contains(text) ? text : QString();
}

} // namespace daloro
