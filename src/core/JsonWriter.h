#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace daloro {

// Writes compact JSON text (no spaces, no line breaks) with the keys in the order they are given.
// QJsonDocument sorts the keys of every object; files whose layout is fixed key by key are written
// through this instead. Strings are written as UTF-8 with only the escapes JSON requires (quotation
// mark, backslash and control characters); a lone surrogate, which UTF-8 cannot carry, is written
// as its \u escape so that every QString reads back unchanged. The caller pairs begin/end calls and puts a
// key before every value inside an object; nothing is checked beyond that.
class JsonWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void key(QStringView name);
    void value(QStringView text);
    void value(const QString &text) { value(QStringView(text)); }
    void value(const char *) = delete; // a literal would silently become a bool
    void value(bool flag);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    // A value that is already JSON text, written as it stands (the caller vouches for it).
    void rawValue(const QByteArray &json);

    // key() followed by value().
    template<typename T> void field(QStringView name, const T &v)
    {
        key(name);
        value(v);
    }

    [[nodiscard]] const QByteArray &bytes() const { return m_out; }
    [[nodiscard]] QByteArray take() { return std::move(m_out); }

private:
    void separate();
    void appendString(QStringView text);

    QByteArray m_out;
    // One entry per open object or array: whether it already holds a member.
    std::vector<bool> m_hasMember;
    bool m_afterKey = false;
};

} // namespace daloro
