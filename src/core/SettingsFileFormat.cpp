#include "core/SettingsFileFormat.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileDevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringConverter>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include <unistd.h>

namespace daloro::SettingsFileFormat {

namespace {

// Why the last write on this thread failed; see takeWriteFailure().
thread_local std::optional<SafeFile::FileError> t_writeFailure;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The blanks that QSettings skips before a line and between the values of a list.
bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// ---- writing ----

// A key (or group) as the file spells it: letters, digits, "_", "-" and "." as themselves, "/" as
// "\", any other character as %XX (up to U+00FF) or %UXXXX, upper-case.
void appendKey(QStringView key, QByteArray &out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                   c == u'_' || c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        }
    }
}

// `code` in lower-case hexadecimal digits, without leading zeros.
void appendHex(char16_t code, QByteArray &out)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[4];
    int count = 0;
    do {
        digits[count++] = kDigits[code & 0xF];
        code >>= 4;
    } while (code != 0);
    while (count > 0)
        out += digits[--count];
}

// The C escape of a character that has one of its own, or null.
const char *namedEscape(char16_t c)
{
    switch (c) {
    case u'\0':
        return "\\0";
    case u'\a':
        return "\\a";
    case u'\b':
        return "\\b";
    case u'\f':
        return "\\f";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    case u'\t':
        return "\\t";
    case u'\v':
        return "\\v";
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

// One value's text as the file holds it: C escapes for controls, quotes and backslashes; the rest
// as UTF-8, but for the byte values (@ByteArray and the serialised ones), which hold Latin-1 and
// escape what is past ASCII. After a \0 or \x escape a hexadecimal digit is escaped too, so the
// reader does not take it into the escape. Quoted when it holds ";", "," or "=", or begins or ends
// with a blank.
// Every settings change writes the whole file through here, so the characters that need nothing
// (nearly all of them) are told apart by a few comparisons, with no table looked up, and the runs
// between escapes are encoded straight into `out`.
void appendString(const QString &text, QByteArray &out)
{
    const bool latin1 = text.startsWith(QLatin1String("@ByteArray(")) ||
                        text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool quote = false;
    bool escapeHexDigit = false;
    // The runs of plain characters between the escapes go through one encoder, whose state
    // carries across the escapes as that of QSettings does: half a surrogate pair becomes U+FFFD
    // after the escape that follows it, or nothing at the very end.
    QStringEncoder utf8(QStringEncoder::Utf8);
    qsizetype run = 0;
    const auto endRun = [&](qsizetype at) {
        if (at > run) {
            const QStringView piece = QStringView(text).sliced(run, at - run);
            const qsizetype size = out.size();
            out.resize(size + utf8.requiredSpace(piece.size()));
            const char *end = utf8.appendToBuffer(out.data() + size, piece);
            out.truncate(end - out.constData());
        }
        run = at + 1;
    };
    const auto escape = [&](qsizetype at, const char *code) {
        endRun(at);
        out += code;
    };
    const char16_t *const chars = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i];
        // Printable, and neither a quote nor a backslash: as itself, unless a hex digit follows an
        // escape. Past ASCII only in text values.
        if (c > u'"' && c != u'\\' && c != u',' && c != u';' && c != u'=' && !escapeHexDigit &&
            (!latin1 || c < 0x7F)) {
            if (latin1) {
                out += char(c);
                run = i + 1;
            }
            continue;
        }
        quote = quote || c == u';' || c == u',' || c == u'=';
        if (escapeHexDigit && isHexDigit(c)) {
            escape(i, "\\x");
            appendHex(c, out);
            continue;
        }
        escapeHexDigit = false;
        if (const char *named = namedEscape(c)) {
            escape(i, named);
            escapeHexDigit = c == 0;
        } else if (c < 0x20 || (latin1 && c >= 0x7F)) {
            escape(i, "\\x");
            appendHex(c, out);
            escapeHexDigit = true;
        } else if (latin1) {
            out += char(c);
            run = i + 1;
        }
    }
    if (!latin1)
        endRun(text.size());
    if (quote || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString serialised(const char *tag, const QVariant &value, QDataStream::Version version)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(version);
        stream << value;
    }
    return QLatin1String(tag) + QLatin1String(bytes) + u')';
}

// A single value as text: numbers, texts and truth values as themselves ("@" doubled at the start,
// @String() around a text holding a NUL), bytes as @ByteArray(), the geometry types as
// @Rect()/@Size()/@Point(), a date as @DateTime() and anything else as @Variant(), serialised.
QString valueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + u')';
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        if (text.contains(QChar(0)))
            return QLatin1String("@String(") + text + u')';
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    case QMetaType::QDateTime:
        return serialised("@DateTime(", value, QDataStream::Qt_5_6);
    default:
        return serialised("@Variant(", value, QDataStream::Qt_4_0);
    }
}

// A value's text after the "=": a list of texts, or a list of values of any length but one, as its
// elements joined by ", " (@Invalid() when empty); anything else, a list of one value too, as one
// value.
void appendValue(const QVariant &value, QByteArray &out)
{
    const int type = value.metaType().id();
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1)) {
        appendString(valueText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendString(valueText(items[i]), out);
    }
}

// ---- reading ----

// One line of the file: its text from its first character to its end (a newline outside quotes,
// or a ";" outside quotes that begins a comment), and where its first "=" outside quotes is.
struct Line
{
    QByteArrayView text;
    qsizetype equals = -1;
};

// Reads the line that starts at or after `pos` into `line` and moves `pos` to its end; false at the
// end of the data. Blank lines and comment lines (";" first) are passed over. A backslash takes
// the character after it (a newline too, and the other half of a CR LF or LF CR pair), and a
// quote keeps newlines, "=" and ";" in the line until the next quote.
bool nextLine(QByteArrayView data, qsizetype &pos, Line &line)
{
    const qsizetype size = data.size();
    qsizetype start = pos;
    while (start < size && isLineSpace(data[start]))
        ++start;
    qsizetype equals = -1;
    bool inQuotes = false;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i];
        if (c == '=') {
            if (!inQuotes && equals < 0)
                equals = i;
            ++i;
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes)
                break;
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i < size) {
                const char escaped = data[i++];
                if (i < size &&
                    ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
            ++i;
        } else if (c == ';') {
            if (i == start) {
                // A comment line: passed over, with the blanks and line breaks after it.
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isLineSpace(data[i]))
                    ++i;
                start = i;
            } else if (inQuotes) {
                ++i;
            } else {
                break;
            }
        } else {
            ++i;
        }
    }
    pos = i;
    line.text = data.sliced(start, i - start);
    line.equals = equals < 0 ? -1 : equals - start;
    return i > start;
}

// A key (or group) as QSettings reads it: UTF-8, "\" for "/", %XX and %UXXXX for the character of
// that hexadecimal code; a "%" that begins no code is itself.
QString readKey(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QString key;
    key.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i + 1 == text.size()) {
            key += c;
            ++i;
            continue;
        }
        const bool wide = text[i + 1] == u'U';
        const qsizetype first = wide ? i + 2 : i + 1;
        const qsizetype digits = wide ? 4 : 2;
        bool ok = false;
        const ushort code =
            first + digits <= text.size() ? QStringView(text).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key += u'%';
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

// The arguments of "@Rect(1 2 3 4)", split at the blanks.
QStringList geometryArguments(const QString &text, qsizetype open)
{
    QStringList arguments;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u')') {
            arguments.append(item);
        } else if (c == u' ') {
            arguments.append(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return arguments;
}

QVariant deserialised(const QString &text, qsizetype offset, QDataStream::Version version)
{
    QByteArray bytes = QStringView(text).sliced(offset).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant value;
    stream >> value;
    return value;
}

// The value of one text: the @ forms as what they name, "@@" as "@", anything else as text.
QVariant readValueText(const QString &text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text.startsWith(QLatin1String("@Variant(")))
            return deserialised(text, 9, QDataStream::Qt_4_0);
        if (text.startsWith(QLatin1String("@DateTime(")))
            return deserialised(text, 10, QDataStream::Qt_5_6);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = geometryArguments(text, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = geometryArguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = geometryArguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return {};
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

// A list's texts as a list of texts ("@@" as "@"), or, when one of them is another @ form, each
// as its value.
QVariant readList(const QStringList &texts)
{
    QStringList plain = texts;
    for (QString &text : plain) {
        if (!text.startsWith(u'@'))
            continue;
        if (text.size() < 2 || text[1] != u'@') {
            QVariantList values;
            values.reserve(texts.size());
            for (const QString &t : texts)
                values.append(readValueText(t));
            return values;
        }
        text.remove(0, 1);
    }
    return plain;
}

// Removes the blanks at the end of `text`, but none before `keep`.
void chopBlanks(QString &text, qsizetype keep)
{
    qsizetype end = text.size();
    while (end > keep && isBlank(text[end - 1]))
        --end;
    text.truncate(end);
}

// The value after a line's "=": blanks before it and, outside quotes, after it are dropped; quotes
// keep what they hold ("," too) and are dropped; a backslash begins a C escape (\n, \x41 with any
// number of digits, \101 in octal, a line break continues the line, an unknown one is dropped);
// commas outside quotes make a list. The bytes between escapes are UTF-8, decoded by one decoder
// whose state carries across the escapes, as QSettings does.
QVariant readValue(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString current;
    QStringList list;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    // The end of what escapes and quotes produced: blanks before it are never dropped.
    qsizetype keep = 0;
    // Whether the value ended with an escape cut short, where nothing at its end is dropped.
    bool cutShort = false;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\t'))
            ++i;
        keep = current.size();
    };
    // An escape's digits: as many as follow, each shifting the 16-bit code along.
    const auto readCode = [&](char16_t code, int bits, int (*digit)(char)) {
        while (i < size && digit(bytes[i]) >= 0)
            code = char16_t((code << bits) + digit(bytes[i++]));
        current += QChar(code);
        cutShort = i >= size;
    };
    const auto hexDigit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    const auto octalDigit = [](char c) { return c >= '0' && c <= '7' ? c - '0' : -1; };

    skipBlanks();
    while (i < size && !cutShort) {
        const char c = bytes[i];
        if (c == '\\') {
            if (++i >= size) {
                cutShort = true;
                break;
            }
            const char e = bytes[i++];
            static constexpr char kSimple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                                  {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                                  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            const auto *simple = std::find_if(std::begin(kSimple), std::end(kSimple),
                                              [e](const char(&s)[2]) { return s[0] == e; });
            if (simple != std::end(kSimple)) {
                current += QLatin1Char((*simple)[1]);
            } else if (e == 'x') {
                if (i >= size) {
                    cutShort = true;
                    break;
                }
                if (hexDigit(bytes[i]) >= 0)
                    readCode(0, 4, hexDigit);
            } else if (octalDigit(e) >= 0) {
                readCode(char16_t(octalDigit(e)), 3, octalDigit);
            } else if (e == '\n' || e == '\r') {
                if (i < size && (bytes[i] == '\n' || bytes[i] == '\r') && bytes[i] != e)
                    ++i;
            }
            keep = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopBlanks(current, keep);
            isList = true;
            list.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype end = i + 1;
            while (end < size && bytes[end] != '\\' && bytes[end] != '"' && bytes[end] != ',')
                ++end;
            current += utf8(bytes.sliced(i, end - i));
            i = end;
        }
    }
    if (!cutShort && !quoted)
        chopBlanks(current, keep);
    if (!isList)
        return readValueText(current);
    list.append(current);
    return readList(list);
}

// ---- the format's functions ----

bool readDevice(QIODevice &device, QSettings::SettingsMap &values)
{
    // Read to its size, not to the bound: read() holds as much memory as it is allowed.
    const qint64 size = device.isSequential() ? kMaxFileSize : std::min(device.size(), kMaxFileSize);
    const QByteArray text = device.read(size + 1);
    if (text.size() > kMaxFileSize) {
        qCWarning(Log::account, "the settings file is larger than %lld bytes: not read",
                  qlonglong(kMaxFileSize));
        return false;
    }
    values = fromText(text);
    return true;
}

bool writeDevice(QIODevice &device, const QSettings::SettingsMap &values)
{
    const QByteArray text = toText(values);
    // The device is QSettings' save file, new and empty: the text goes straight to its descriptor,
    // so that no count is left unread and no block waits in a buffer for the commit, whose flush
    // QSettings does not check. Synced here too, as the commit's own sync is not checked either.
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && file->handle() >= 0 && file->pos() == 0) {
        const auto written = SafeFile::writeAndSync(file->handle(), text);
        t_writeFailure = written.ok() ? std::nullopt : std::optional(written.error());
        return written.ok();
    }
    // Any other device: every count checked, and a file's buffer flushed (the system's error is
    // not known here).
    t_writeFailure.reset();
    return device.write(text) == text.size() && (!file || file->flush());
}

} // namespace

QSettings::Format format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), readDevice, writeDevice, Qt::CaseSensitive);
    return registered;
}

std::unique_ptr<QSettings> openUserSettings()
{
    return std::make_unique<QSettings>(format(), QSettings::UserScope, QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
}

QByteArray toText(const QSettings::SettingsMap &values)
{
    // Keys outside a group go under [General], the others under the group before their first "/",
    // in QString order (the order of the map, with [General] first).
    QMap<QString, QList<QSettings::SettingsMap::const_iterator>> groups;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        groups[slash < 0 ? QString() : it.key().first(slash)].append(it);
    }
    QByteArray text;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (group != groups.cbegin())
            text += '\n';
        QByteArray name;
        appendKey(group.key(), name);
        if (name.isEmpty())
            text += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            // A group of that name is told apart from the keys outside a group.
            text += "[%General]";
        else
            text += '[' + name + ']';
        text += '\n';
        const qsizetype skip = group.key().isEmpty() ? 0 : group.key().size() + 1;
        for (const auto &entry : group.value()) {
            appendKey(QStringView(entry.key()).sliced(skip), text);
            text += '=';
            appendValue(entry.value(), text);
            text += '\n';
        }
    }
    return text;
}

QSettings::SettingsMap fromText(QByteArrayView text)
{
    // First the group headers: each group's lines are the text between its header and the next,
    // and a group's text from all its headers is read as one (joined by line breaks). The text
    // before the first header belongs to [General]; a byte order mark at the start is passed over
    // in finding the headers, but stays in that text (where the key it begins drops it).
    QMap<QString, QByteArray> groups;
    QString group;
    qsizetype groupStart = 0;
    const auto endGroup = [&](qsizetype end) {
        QByteArray &lines = groups[group];
        if (!lines.isEmpty())
            lines += '\n';
        lines += text.sliced(groupStart, end - groupStart);
    };
    qsizetype pos = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
    Line line;
    while (nextLine(text, pos, line)) {
        if (line.text.front() != '[')
            continue;
        endGroup(line.text.data() - text.data());
        const qsizetype close = line.text.indexOf(']');
        const QByteArrayView name =
            (close < 0 ? line.text.sliced(1) : line.text.sliced(1, close - 1)).trimmed();
        group.clear();
        if (name.compare("general", Qt::CaseInsensitive) != 0) {
            // "[%General]" is a group of that name, told apart from the keys outside a group.
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                group = QString::fromLatin1(name.sliced(1));
            else
                group = readKey(name);
            group += u'/';
        }
        groupStart = pos;
    }
    endGroup(text.size());

    // Then each group's keys, the groups in QString order: of two lines that name one key (within
    // a group or across groups) the later one read wins, as in QSettings. Lines without "=" are
    // passed over.
    QSettings::SettingsMap values;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QByteArrayView lines = it.value();
        qsizetype at = 0;
        while (nextLine(lines, at, line)) {
            if (line.equals < 0)
                continue;
            values.insert(it.key() + readKey(line.text.first(line.equals).trimmed()),
                          readValue(line.text.sliced(line.equals + 1)));
        }
    }
    return values;
}

std::optional<SafeFile::FileError> takeWriteFailure()
{
    return std::exchange(t_writeFailure, std::nullopt);
}

} // namespace daloro::SettingsFileFormat
