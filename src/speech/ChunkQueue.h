#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>
#include <mutex>
#include <optional>

namespace daloro {

// The hand-over of 100 ms audio frames from the capture thread (one producer) to the sender on the
// main thread (one consumer). It holds at most the newest `capacity` frames: when the sender falls
// behind, the oldest unsent frames are dropped, so a slow network never blocks capture and the
// memory held for a lagging sender stays bounded.
//
// A plain object shared by both ends. push() and finish() may be called from any thread; the rest
// belongs to the consumer's thread. The consumer names a wake target: a QObject on its thread whose
// wake() is invoked (queued) when a frame arrives in an empty queue or the stream ends. The target
// is only touched under the queue's lock, so clearing it before destroying it is enough.
class ChunkQueue final
{
public:
    static constexpr qsizetype kDefaultCapacity = 200;

    explicit ChunkQueue(qsizetype capacity = kDefaultCapacity);

    // Adds a frame; ignored after finish().
    void push(QByteArray chunk);
    // Ends the stream after the frames already queued.
    void finish();

    [[nodiscard]] std::optional<QByteArray> pop();
    // True once finish() was called.
    [[nodiscard]] bool finished() const;
    // True once finish() was called and every queued frame has been taken.
    [[nodiscard]] bool drained() const;
    [[nodiscard]] qsizetype size() const;
    [[nodiscard]] qint64 dropped() const;

    // `target` gets its "wake()" slot or invokable called on its own thread; nullptr detaches it.
    void setWakeTarget(QObject *target);

private:
    void wakeLocked();

    const qsizetype m_capacity;
    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_chunks;
    bool m_finished = false;
    qint64 m_dropped = 0;
    QObject *m_wakeTarget = nullptr;
};

// The consumer side's wake target: emits woken() on its thread.
class ChunkQueueWaker final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void wake() { Q_EMIT woken(); }

Q_SIGNALS:
    void woken();
};

} // namespace daloro
