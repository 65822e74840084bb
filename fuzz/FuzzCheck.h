#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace daloro::fuzz {

// A broken invariant is a finding: the abort makes libFuzzer keep the input that caused it.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// libFuzzer's bytes as the decoders take them.
inline QByteArray input(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace daloro::fuzz
