// A sound server that will not record single playback streams, for the cases that need one:
// while `refuseSingleStreamRecords` is set, the program's request for such a record fails in
// libpulse, with the connection's error set, as it does on a server too old for it; otherwise it
// goes to libpulse unchanged. The test program's own definition of the libpulse call takes the place of
// libpulse's for the whole program (the dynamic linker looks in the program first).

#include <pulse/def.h>
#include <pulse/stream.h>

#include <dlfcn.h>

#include <atomic>

namespace daloro::test {
std::atomic<bool> refuseSingleStreamRecords{false};
} // namespace daloro::test

extern "C" int pa_stream_set_monitor_stream(pa_stream *stream, uint32_t sinkInput)
{
    using Call = int (*)(pa_stream *, uint32_t);
    static const auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "pa_stream_set_monitor_stream"));
    // libpulse refuses an invalid index as it refuses an old server: the call fails, and the
    // connection's error says why.
    if (daloro::test::refuseSingleStreamRecords)
        return real(stream, PA_INVALID_INDEX);
    return real(stream, sinkInput);
}
