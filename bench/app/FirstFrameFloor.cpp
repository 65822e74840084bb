// The floor of the first-frame benchmark: the least a Qt Quick program of this Qt does before its
// first frame (an application, a QML engine, one window with a rectangle), drawn with the same
// renderer and reported the same way as the program's own report (app/FirstFrameReport.h):
//   first-frame <CLOCK_MONOTONIC nanoseconds> <width>x<height> floor
//
//   daloro-first-frame-floor WIDTH HEIGHT   the window's size, that of the window it stands beside
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <unistd.h>

#include <atomic>
#include <ctime>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int width = args.size() > 2 ? args[1].toInt() : 640;
    const int height = args.size() > 2 ? args[2].toInt() : 480;
    QQmlApplicationEngine engine;
    engine.loadData(QStringLiteral("import QtQuick\n"
                                   "Window { width: %1; height: %2; visible: true; title: \"floor\"\n"
                                   "  Rectangle { anchors.fill: parent; color: \"#2b5797\" } }\n")
                        .arg(width)
                        .arg(height)
                        .toUtf8());
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    static std::atomic_flag reported;
    const QByteArray shown = QByteArray::number(width) + 'x' + QByteArray::number(height) + " floor\n";
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [shown] {
            if (reported.test_and_set())
                return;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const QByteArray line = "first-frame " +
                                    QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + ' ' +
                                    shown;
            (void)::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
        },
        Qt::DirectConnection);
    return QGuiApplication::exec();
}
