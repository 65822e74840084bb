#include "core/SettingsFileBudget.h"

#include "core/Log.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace daloro {

namespace {

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A text value as the INI writer escapes it: quotes and backslashes doubled up, line breaks and
// tabs as two characters, other controls as "\xNN" (a hex digit right after one escaped too),
// everything else in UTF-8; 2 more for the quotes around a text with commas or outer blanks.
qint64 textBytes(QStringView text)
{
    qint64 bytes = 2;
    bool afterHexEscape = false;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (afterHexEscape && isHexDigit(c)) {
            bytes += 4;
            continue;
        }
        afterHexEscape = false;
        if (c == u'\\' || c == u'"' || c == u'\n' || c == u'\r' || c == u'\t' || c == u'\a' || c == u'\b' ||
            c == u'\f' || c == u'\v')
            bytes += 2;
        else if (c < 0x20 || c == 0x7F) {
            bytes += 4;
            afterHexEscape = true;
        } else if (c < 0x80)
            bytes += 1;
        else if (c < 0x800 || QChar::isSurrogate(c))
            bytes += 2; // a pair of surrogates is 4 bytes of UTF-8
        else
            bytes += 3;
    }
    return bytes;
}

// Bytes as "@ByteArray(…)", each byte outside printable ASCII as "\xNN".
qint64 dataBytes(const QByteArray &data)
{
    qint64 bytes = 12;
    bool afterHexEscape = false;
    for (const char ch : data) {
        const auto c = static_cast<unsigned char>(ch);
        if (afterHexEscape && isHexDigit(c)) {
            bytes += 4;
            continue;
        }
        afterHexEscape = false;
        if (c == '\\' || c == '"' || c == '\n' || c == '\r' || c == '\t')
            bytes += 2;
        else if (c < 0x20 || c >= 0x7F) {
            bytes += 4;
            afterHexEscape = true;
        } else
            bytes += 1;
    }
    return bytes;
}

// A key: plain ASCII as itself, anything else percent-encoded UTF-8 (at most 9 bytes a unit).
qint64 keyBytes(QStringView key)
{
    qint64 bytes = 0;
    for (const QChar c : key)
        bytes += c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') ? 1 : 9;
    return bytes;
}

} // namespace

SettingsFileBudget::SettingsFileBudget(QSettings &store, qint64 budget)
    : m_store(store)
    , m_budget(budget)
    , m_fileBytes(fileSize())
{}

qint64 SettingsFileBudget::entryBytes(const QString &key, const QVariant &value)
{
    if (!value.isValid())
        return 0;
    qint64 bytes = keyBytes(key) + 2; // "=" and the line's end
    switch (value.typeId()) {
    case QMetaType::QString:
        return bytes + textBytes(value.toString());
    case QMetaType::QByteArray:
        return bytes + dataBytes(value.toByteArray());
    case QMetaType::QStringList:
        for (const QString &item : value.toStringList())
            bytes += textBytes(item) + 2;
        return bytes;
    default:
        // Numbers and flags, and anything else as its text at the most a unit can take.
        return bytes + 16 + 4 * value.toString().size();
    }
}

qint64 SettingsFileBudget::fileSize() const
{
    const QFileInfo info(m_store.fileName());
    return info.exists() ? info.size() : 0;
}

SettingsFileBudget::Change SettingsFileBudget::changeOf(const QString &key) const
{
    if (const auto it = m_changes.constFind(key); it != m_changes.constEnd())
        return *it;
    const qint64 onFile = entryBytes(key, m_store.value(key));
    return {onFile, onFile};
}

qint64 SettingsFileBudget::projectedBytes() const
{
    qint64 bytes = m_fileBytes;
    for (const Change &change : m_changes)
        bytes += change.now - change.onFile;
    return bytes;
}

bool SettingsFileBudget::admit(const QString &key, const QVariant &value)
{
    Change change = changeOf(key);
    const qint64 bytes = entryBytes(key, value);
    if (bytes > change.now && projectedBytes() - change.now + bytes > m_budget)
        return false;
    change.now = bytes;
    m_changes.insert(key, change);
    return true;
}

void SettingsFileBudget::record(const QString &key, const QVariant &value)
{
    Change change = changeOf(key);
    change.now = entryBytes(key, value);
    m_changes.insert(key, change);
}

qint64 SettingsFileBudget::sync()
{
    m_store.sync();
    m_fileBytes = fileSize();
    // What the file holds now is the new base; a value still held back keeps counting.
    for (auto it = m_changes.begin(); it != m_changes.end();) {
        it->onFile = entryBytes(it.key(), m_store.value(it.key()));
        if (it->onFile == it->now)
            it = m_changes.erase(it);
        else
            ++it;
    }
    if (m_fileBytes > m_budget)
        qCWarning(Log::account, "the settings file holds %lld bytes, more than the %lld it is kept to",
                  qlonglong(m_fileBytes), qlonglong(m_budget));
    return m_fileBytes;
}

} // namespace daloro
