#pragma once

#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace daloro::test {

// A listening socket on `address`:`port` whose accept queue is full, so that the system drops
// every further connection's first packet without a word, as a path that loses packets does: a
// listen(fd, 0) queue, filled by one connection made and never accepted. (QTcpServer accepts by
// itself, which would empty the queue.)
class FullQueue
{
public:
    FullQueue(const char *address, quint16 port)
    {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        inet_pton(AF_INET, address, &where.sin_addr);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_ok = m_listener >= 0 && m_filler >= 0 &&
               ::bind(m_listener, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0 &&
               ::listen(m_listener, 0) == 0 &&
               ::connect(m_filler, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
    }
    ~FullQueue()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    FullQueue(const FullQueue &) = delete;
    FullQueue &operator=(const FullQueue &) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }

    // Whether the system now drops every further connection's first packet: its accept queue
    // holds more than its backlog of 0 (Linux reports a listener's queue length and backlog in
    // TCP_INFO). The filler's connect has returned, but the listener takes it into its queue when
    // the last packet of the handshake arrives, which the wait allows for.
    [[nodiscard]] bool drops() const
    {
        return m_ok && waitUntil([this] {
                   tcp_info info{};
                   socklen_t size = sizeof info;
                   return ::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                          info.tcpi_state == TCP_LISTEN && info.tcpi_unacked > info.tcpi_sacked;
               });
    }

private:
    int m_listener = -1;
    int m_filler = -1;
    bool m_ok = false;
};

} // namespace daloro::test
