#pragma once

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace daloro::test {

// Whether the process runs (a zombie that nobody has reaped yet has ended).
inline bool runs(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return !status.read(4096).contains("\nState:\tZ");
}

inline qint64 parentOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.read(4096).split('\n'))
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    return 0;
}

// The running children of this process (started from any of its threads) that run `program`: its
// command line starts with it (a script's, after its interpreter).
inline QList<qint64> runningChildren(const QString &program)
{
    QList<qint64> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(QCoreApplication::applicationPid());
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + u'/' + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.read(64 * 1024).simplified().split(' ')) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child)));
            if (child.isEmpty() || !runs(child.toLongLong()) || !command.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> words = command.read(4096).split('\0');
            if (words.value(0) == QFile::encodeName(program) || words.value(1) == QFile::encodeName(program))
                found.append(child.toLongLong());
        }
    }
    return found;
}

// An executable shell script `name` in `folder` that runs `body`: a stand-in for a helper program.
inline QString writeScript(const TempHome &folder, const QString &name, const QString &body)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body.toUtf8() + '\n') < 0)
        return {};
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace daloro::test
