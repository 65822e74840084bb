#pragma once

#include <pulse/def.h>

#include <cstdint>

namespace daloro {

// The buffer of a playback stream that holds a whole short sound: it is the stream's target and
// its start threshold, so the server starts playing once it has all of it, rather than at once on
// an empty buffer (which it then makes up for by cutting the start). The rest is the server's.
[[nodiscard]] inline pa_buffer_attr wholeSoundBuffer(std::uint32_t bytes)
{
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = bytes;
    attributes.prebuf = bytes;
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    return attributes;
}

} // namespace daloro
