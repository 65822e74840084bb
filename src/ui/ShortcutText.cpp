/*
 * Turns a shortcut, given as portable text or as a standard key's number, into the platform's
 * native spelling.
 */
#include "ui/ShortcutText.h"

#include <QKeySequence>

namespace daloro {

void ShortcutText::setSequence(const QVariant &sequence)
{
    m_sequence = sequence;
    const QString text = nativeText(sequence);
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

QString ShortcutText::nativeText(const QVariant &sequence)
{
    QKeySequence keys;
    // Text is tested first because a QString also converts to int: "Ctrl+T" would become 0, no
    // shortcut.
    if (sequence.typeId() == QMetaType::QString)
        keys = QKeySequence(sequence.toString(), QKeySequence::PortableText);
    else if (sequence.canConvert<int>())
        keys = QKeySequence(QKeySequence::StandardKey(sequence.toInt()));
    return keys.toString(QKeySequence::NativeText);
}

} // namespace daloro
