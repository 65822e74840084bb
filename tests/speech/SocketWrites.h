#pragma once

#include <QList>
#include <QtGlobal>

namespace daloro::test {

// Counts the write(2) calls this process makes to TCP sockets whose peer is 127.0.0.1:`port`, and
// the bytes each one wrote, from construction to destruction. One at a time. The count comes from
// a definition of write() in the test program that every library's calls reach before the C
// library's, so it sees what the kernel is asked for, not what a socket class buffers.
class SocketWrites
{
public:
    explicit SocketWrites(quint16 port);
    ~SocketWrites();
    SocketWrites(const SocketWrites &) = delete;
    SocketWrites &operator=(const SocketWrites &) = delete;

    // The bytes of each write so far, in order.
    [[nodiscard]] QList<qint64> sizes() const;
};

} // namespace daloro::test
