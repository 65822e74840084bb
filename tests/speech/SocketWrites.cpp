#include "SocketWrites.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<quint16> g_port{0};
std::mutex g_mutex;
// Under g_mutex.
QList<qint64> g_sizes;

bool toWatchedPeer(int fd, quint16 port)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
           ntohs(peer.sin_port) == port && ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK;
}

} // namespace

// Every write(2) of the program, passed on to the next definition (the sanitizer's or the C
// library's); those to the watched peer are noted.
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    const ssize_t written = next(fd, buffer, count);
    const quint16 port = g_port.load();
    if (port != 0 && written >= 0 && toWatchedPeer(fd, port)) {
        const std::lock_guard lock(g_mutex);
        g_sizes.append(qint64(written));
    }
    return written;
}

namespace daloro::test {

SocketWrites::SocketWrites(quint16 port)
{
    {
        const std::lock_guard lock(g_mutex);
        g_sizes.clear();
    }
    g_port = port;
}

SocketWrites::~SocketWrites()
{
    g_port = 0;
}

QList<qint64> SocketWrites::sizes() const
{
    const std::lock_guard lock(g_mutex);
    return g_sizes;
}

} // namespace daloro::test
