#pragma once

#include <QByteArrayView>

#include <algorithm>

// The characters of HTTP/1.1's syntax that the client checks, on the way out and on the way in.
namespace daloro::HttpSyntax {

// A character of a token (RFC 9110 §5.6.2): what a method, a field name or an authentication
// scheme is made of.
[[nodiscard]] inline bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

[[nodiscard]] inline bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// A control character that may not stand in a status line or a field: all but HTAB (bytes 0x80 to
// 0xFF are obsolete text, and pass). A CR or LF would end a line where its sender meant none.
[[nodiscard]] constexpr bool isForbiddenControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

[[nodiscard]] inline bool holdsForbiddenControl(QByteArrayView text)
{
    return std::any_of(text.begin(), text.end(), isForbiddenControl);
}

} // namespace daloro::HttpSyntax
