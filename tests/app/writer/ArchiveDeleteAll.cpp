// A helper of the kill tests: loads the meeting archive of the account folder its first argument
// names and says how many meetings it lists ("listed N"); that is all when its second argument is
// "count". Otherwise it holds the archive's writer when that argument is "hold" (as a disk that does
// not answer would), deletes every meeting at once (Delete All), says "removed" once that returned,
// and runs on until it is killed. It ends by itself after a bounded time, should the test that runs
// it go first.

#include "transcript/MeetingArchive.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    daloro::MeetingArchive archive(QString::fromLocal8Bit(argv[1]));
    QList<QUuid> ids;
    for (const daloro::MeetingHeader &header : archive.meetings())
        ids.append(header.id);
    std::printf("listed %lld\n", static_cast<long long>(ids.size()));
    std::fflush(stdout);
    if (qstrcmp(argv[2], "count") == 0)
        return 0;
    std::unique_ptr<daloro::MeetingArchive::WriterHold> hold;
    if (qstrcmp(argv[2], "hold") == 0)
        hold = archive.holdWriter();
    archive.remove(ids);
    std::fputs("removed\n", stdout);
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    if (hold)
        hold->release();
    return status;
}
