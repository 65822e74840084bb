// A helper of the kill tests: replaces the file at its first argument with a JSON document of the
// size its second gives, through SafeFile, again and again, and says "saved" after each save, until
// it is killed. It ends by itself after a bounded time, should the test that runs it go first.

#include "core/SafeFile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qsizetype size = qsizetype(std::max<qlonglong>(2, QByteArray(argv[2]).toLongLong()));
    QByteArray bytes(size, ' ');
    bytes.front() = '[';
    bytes.back() = ']';
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 60000) {
        if (!daloro::SafeFile::write(path, bytes).ok())
            return 1;
        std::fputs("saved\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}
