/*
 * Runs one libpulse connection on libpulse's own loop thread and turns its callback-style queries
 * into coroutines. connect() starts the loop and has to succeed first, since the queries are
 * refused until then. A query registers a pending answer under the loop lock, its callback fills
 * the answer and settles it on the loop thread, and the waiting coroutine then reads it. State
 * changes and device events travel from the loop thread to the object's thread as queued calls.
 * While connected, the connection's client index stands in the list of the program's own playback
 * clients.
 */
#include "platform/PulseContext.h"

#include "platform/OwnPlaybackClients.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/sample.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <utility>

namespace daloro {

// A query on its way: libpulse answers it on the loop thread, under the loop lock, and the
// coroutine that asked reads the answer once the promise's future has finished. The context keeps
// every pending query until it is answered, so that a lost connection fails them all.
struct PulseContext::Pending
{
    virtual ~Pending() = default;

    // Libpulse hands a callback just the answer's address, so the answer carries the way back to
    // settle().
    PulseContext *owner = nullptr;
    QPromise<void> promise;
    // Guards the promise against a second finish, as both settle() and failPending() can reach the
    // same query.
    bool finished = false;
    // Read when the query ended without a value; this default remains if a callback set no error
    // of its own.
    int error = PA_ERR_UNKNOWN;
};

namespace {

// An empty value once the promise has finished means failure, and the reason is then in `error`.
template<typename T> struct Answer final : PulseContext::Pending
{
    std::optional<T> value;
};

// A null string becomes an empty QString, so optional fields of libpulse's structures need no
// check at each use.
QString text(const char *value)
{
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

QString propertyText(const pa_proplist *properties, const char *key)
{
    return properties != nullptr ? text(pa_proplist_gets(properties, key)) : QString();
}

PulseDeviceFormat deviceFormat(const pa_sample_spec &spec)
{
    return {spec.rate, int(spec.channels)};
}

} // namespace

// Prepares the loop and the context without contacting the server. If either cannot be made,
// m_context stays null and connect() reports PA_ERR_INTERNAL.
PulseContext::PulseContext(std::shared_ptr<OwnPlaybackClients> ownClients, QObject *parent)
    : QObject(parent)
    , m_ownClients(std::move(ownClients))
{
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr)
        return;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tovi?");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "co.halvane.Daloro");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "daloro");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), "Tovi?", properties);
    // The context keeps its own copy of the properties, so this list can go at once, also when
    // making the context failed.
    pa_proplist_free(properties);
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, &PulseContext::onState, this);
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *context, pa_subscription_event_type_t type, quint32 index, void *self) {
                onEvent(context, int(type), index, self);
            },
            this);
    }
}

// Queries still waiting end with PA_ERR_KILLED, so their coroutines resume rather than hang; they
// read their own shared answer, not this object. With the loop stopped, the context and then the
// loop it was built on can be released without the lock.
PulseContext::~PulseContext()
{
    // The loop runs only with a context (connect() starts it), and is stopped outside its lock.
    if (m_started) {
        {
            Lock lock(*this);
            // Cleared before the disconnect below, which changes the context's state and would
            // otherwise call onState() on an object being destroyed.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            failPending(PA_ERR_KILLED);
            // Out of the list before the server can give the index to anyone else.
            unregisterClient();
            pa_context_disconnect(m_context);
        }
        pa_threaded_mainloop_stop(m_mainloop);
    }
    if (m_context != nullptr)
        pa_context_unref(m_context);
    if (m_mainloop != nullptr)
        pa_threaded_mainloop_free(m_mainloop);
}

// Gives libpulse's text followed by the number: error 6 reads "Connection refused (error 6)" in an
// English locale.
QString PulseContext::describe(int error)
{
    return QStringLiteral("%1 (error %2)").arg(QString::fromUtf8(pa_strerror(error))).arg(error);
}

// While this is held the loop thread runs no callback, so state shared with the callbacks can be
// touched. It needs a context whose loop was made.
PulseContext::Lock::Lock(const PulseContext &context)
    : m_mainloop(context.m_mainloop)
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseContext::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

// Keeps the raw loop and context pointers, so the PulseContext must outlive the ticker. The lock
// is needed because the loop may already be running when the timer is added.
PulseContext::Ticker::Ticker(const PulseContext &context, std::chrono::milliseconds first, Tick tick)
    : m_mainloop(context.m_mainloop)
    , m_context(context.m_context)
    , m_tick(std::move(tick))
{
    Lock lock(context);
    m_event = pa_context_rttime_new(m_context, after(first), &Ticker::onTime, this);
}

// Taking the lock waits out a tick in progress on the loop thread; after the event is freed no
// further tick can start.
PulseContext::Ticker::~Ticker()
{
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_event != nullptr)
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_event);
    pa_threaded_mainloop_unlock(m_mainloop);
}

// Replaces the time of the next tick, whether that was earlier or later. It takes no lock itself,
// so the caller must hold the loop lock, as a callback on the loop thread does.
void PulseContext::Ticker::soon(std::chrono::milliseconds wait)
{
    if (m_event != nullptr)
        pa_context_rttime_restart(m_context, m_event, after(wait));
}

quint64 PulseContext::Ticker::after(std::chrono::milliseconds wait)
{
    // An absolute time on libpulse's monotonic clock, in microseconds: a wait of 20 ms gives now
    // plus 20,000.
    return pa_rtclock_now() + pa_usec_t(wait.count()) * PA_USEC_PER_MSEC;
}

void PulseContext::Ticker::onTime(pa_mainloop_api *, pa_time_event *event, const timeval *, void *self)
{
    auto *ticker = static_cast<Ticker *>(self);
    // A time event fires once, so each tick sets the next. The tick runs first and returns the
    // wait, and the clock is read after that: a tick that takes 5 ms and returns 20 is followed by
    // the next about 25 ms after it began.
    pa_context_rttime_restart(ticker->m_context, event, after(ticker->m_tick()));
}

// Makes one connection per object. Once the loop has started, another call does not reconnect: it
// succeeds while the connection is ready and gives PA_ERR_BADSTATE while it is still being made or
// after it was lost or refused. A new connection takes a new PulseContext.
QCoro::Task<Result<void, int>> PulseContext::connect()
{
    if (m_context == nullptr)
        co_return fail(PA_ERR_INTERNAL);
    if (m_started)
        co_return m_ready ? Result<void, int>() : Result<void, int>(fail(PA_ERR_BADSTATE));
    auto attempt = std::make_shared<Answer<bool>>();
    attempt->owner = this;
    attempt->promise.start();
    const QFuture<void> answered = attempt->promise.future();
    // The loop thread is not running yet, so nothing else touches the context here.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        co_return fail(pa_context_errno(m_context));
    // Set before the loop starts, because onState() may report the outcome on the loop thread
    // straight away and needs the attempt there to finish it.
    m_connecting = attempt;
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        m_connecting.reset();
        co_return fail(PA_ERR_INTERNAL);
    }
    m_started = true;
    QPointer<PulseContext> self(this);
    co_await answered;
    // The object may have been destroyed during the wait, so this comes before any member is
    // touched. The attempt itself is held by the coroutine.
    if (!self)
        co_return fail(PA_ERR_KILLED);
    if (!attempt->value)
        co_return fail(attempt->error);
    // Set here rather than in onState(), so queries are accepted from the moment connect()
    // resumes, not from the loop thread's first word of it.
    m_ready = true;
    co_return {};
}

// The common path of the queries. `issue` starts one libpulse operation with the answer as its
// callback data and returns the operation, or null if it could not be sent. The coroutine and
// m_pending share the answer, so it outlives whichever of them goes first.
template<typename T, typename Issue> QCoro::Task<Result<T, int>> PulseContext::ask(Issue issue)
{
    auto answer = std::make_shared<Answer<T>>();
    answer->owner = this;
    answer->promise.start();
    const QFuture<void> answered = answer->promise.future();
    {
        if (!m_ready)
            co_return fail(PA_ERR_BADSTATE);
        // Held from issuing the query until the answer is in m_pending, so the loop thread cannot
        // settle it before it is listed. The block ends before the wait: the loop thread needs
        // this lock to deliver the answer.
        Lock lock(*this);
        pa_operation *operation = issue(m_context, answer.get());
        // Nothing was sent, so no callback will come; the answer is not listed and goes with this
        // coroutine.
        if (operation == nullptr)
            co_return fail(pa_context_errno(m_context));
        // Gives up the handle and not the request: the operation goes on and calls back as usual.
        pa_operation_unref(operation);
        m_pending.push_back(answer);
    }
    co_await answered;
    // Only the answer is read from here on: this object may be gone.
    if (!answer->value)
        co_return fail(answer->error);
    co_return std::move(*answer->value);
}

QCoro::Task<Result<PulseServerInfo, int>> PulseContext::serverInfo()
{
    return ask<PulseServerInfo>([](pa_context *context, Answer<PulseServerInfo> *answer) {
        return pa_context_get_server_info(
            context,
            [](pa_context *c, const pa_server_info *info, void *data) {
                auto *reply = static_cast<Answer<PulseServerInfo> *>(data);
                // A null `info` is how libpulse reports that this query failed; the callback comes
                // once either way.
                if (info != nullptr)
                    reply->value = PulseServerInfo{text(info->default_sink_name),
                                                   text(info->default_source_name), text(info->server_name)};
                else
                    reply->error = pa_context_errno(c);
                reply->owner->settle(reply);
            },
            answer);
    });
}

QCoro::Task<Result<PulseSinkInfo, int>> PulseContext::sink(QString name)
{
    // The lambda takes its own copy of these bytes, as the task it is handed to can outlive this
    // function.
    const QByteArray utf8 = name.toUtf8();
    return ask<PulseSinkInfo>([utf8](pa_context *context, Answer<PulseSinkInfo> *answer) {
        return pa_context_get_sink_info_by_name(
            context, utf8.constData(),
            [](pa_context *c, const pa_sink_info *info, int last, void *data) {
                auto *reply = static_cast<Answer<PulseSinkInfo> *>(data);
                // Libpulse calls this once per entry with `last` at 0 and then once more with a
                // positive `last`; a negative one means failure.
                if (last < 0) {
                    reply->error = pa_context_errno(c);
                } else if (last == 0 && info != nullptr) {
                    reply->value = PulseSinkInfo{info->index,
                                                 text(info->name),
                                                 text(info->description),
                                                 text(info->monitor_source_name),
                                                 deviceFormat(info->sample_spec),
                                                 propertyText(info->proplist, PA_PROP_DEVICE_BUS),
                                                 propertyText(info->proplist, PA_PROP_DEVICE_FORM_FACTOR),
                                                 info->state == PA_SINK_RUNNING,
                                                 info->state == PA_SINK_SUSPENDED};
                    // Not settled yet: the closing call is still to come with the same pointer,
                    // and settling now would let the answer be freed before it.
                    return;
                } else if (!reply->value) {
                    // The list ended without an entry, so there is no sink of that name.
                    reply->error = PA_ERR_NOENTITY;
                }
                reply->owner->settle(reply);
            },
            answer);
    });
}

// Follows the same callback sequence as sink(): the entry fills the value, and the closing call
// settles it.
QCoro::Task<Result<PulseSourceInfo, int>> PulseContext::source(QString name)
{
    const QByteArray utf8 = name.toUtf8();
    return ask<PulseSourceInfo>([utf8](pa_context *context, Answer<PulseSourceInfo> *answer) {
        return pa_context_get_source_info_by_name(
            context, utf8.constData(),
            [](pa_context *c, const pa_source_info *info, int last, void *data) {
                auto *reply = static_cast<Answer<PulseSourceInfo> *>(data);
                if (last < 0) {
                    reply->error = pa_context_errno(c);
                } else if (last == 0 && info != nullptr) {
                    // Only a sink's monitor names a sink here; for other sources the index is
                    // PA_INVALID_INDEX, which makes the flag false.
                    reply->value = PulseSourceInfo{info->index, text(info->name), text(info->description),
                                                   info->monitor_of_sink != PA_INVALID_INDEX,
                                                   deviceFormat(info->sample_spec)};
                    return;
                } else if (!reply->value) {
                    reply->error = PA_ERR_NOENTITY;
                }
                reply->owner->settle(reply);
            },
            answer);
    });
}

QCoro::Task<Result<std::vector<PulseSinkInputInfo>, int>> PulseContext::sinkInputs()
{
    using List = std::vector<PulseSinkInputInfo>;
    return ask<List>([](pa_context *context, Answer<List> *answer) {
        return pa_context_get_sink_input_info_list(
            context,
            [](pa_context *c, const pa_sink_input_info *info, int last, void *data) {
                auto *reply = static_cast<Answer<List> *>(data);
                if (last < 0) {
                    reply->error = pa_context_errno(c);
                    // Drops entries already collected, since ask() takes any value for success and
                    // would hand on a partial list.
                    reply->value.reset();
                } else if (last == 0 && info != nullptr) {
                    if (!reply->value)
                        reply->value.emplace();
                    reply->value->push_back(sinkInputInfo(*info));
                    return;
                } else if (!reply->value) {
                    // No streams is a valid answer: the caller gets an empty list, not an error.
                    reply->value.emplace();
                }
                reply->owner->settle(reply);
            },
            answer);
    });
}

PulseSinkInputInfo PulseContext::sinkInputInfo(const pa_sink_input_info &info)
{
    return PulseSinkInputInfo{
        info.index,     info.client, info.sink, info.corked != 0, deviceFormat(info.sample_spec),
        text(info.name)};
}

void PulseContext::setLoopEvents(LoopEvents events)
{
    // Before connect() has started the loop no other thread reads the handler, so it is set
    // without the lock.
    if (!m_started) {
        m_loopEvents = std::move(events);
        return;
    }
    // The old one is destroyed outside the lock: it may own what takes the lock itself.
    LoopEvents old;
    {
        // onEvent() calls the handler under this same lock, so once the exchange is done the old
        // handler is not running on the loop thread and will not be called again.
        Lock lock(*this);
        old = std::exchange(m_loopEvents, std::move(events));
    }
}

quint32 PulseContext::serverProtocol() const
{
    // 0 stands for "not connected", as the version is known only after the handshake with the
    // server.
    if (!m_ready)
        return 0;
    Lock lock(*this);
    return pa_context_get_server_protocol_version(m_context);
}

void PulseContext::registerClient()
{
    if (!m_ownClients || m_registered)
        return;
    const quint32 index = pa_context_get_index(m_context);
    if (index == PA_INVALID_INDEX)
        return;
    m_ownClients->add(index);
    // Remembered so that exactly this index is removed later, and so that a repeated call adds
    // nothing.
    m_registered = index;
}

void PulseContext::unregisterClient()
{
    if (m_ownClients && m_registered)
        m_ownClients->remove(*m_registered);
    // Makes a second call harmless: a lost connection unregisters in onState(), and the destructor
    // then calls this again.
    m_registered.reset();
}

// Asks the server for change events; they arrive in onEvent() and go out from there. Like the
// queries, it needs a ready connection.
QCoro::Task<Result<void, int>> PulseContext::watchDevices()
{
    const auto subscribed = co_await ask<bool>([](pa_context *context, Answer<bool> *answer) {
        const auto mask =
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                   PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT);
        return pa_context_subscribe(
            context, mask,
            [](pa_context *c, int success, void *data) {
                auto *reply = static_cast<Answer<bool> *>(data);
                if (success != 0)
                    reply->value = true;
                else
                    reply->error = pa_context_errno(c);
                reply->owner->settle(reply);
            },
            answer);
    });
    if (!subscribed)
        co_return fail(subscribed.error());
    co_return {};
}

// Loop thread, loop lock held.
void PulseContext::settle(Pending *pending)
{
    // A query that failPending() has already finished keeps that outcome.
    if (!pending->finished) {
        pending->finished = true;
        pending->promise.finish();
    }
    // Dropping the context's reference may free the answer only when its coroutine is gone too.
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [pending](const auto &entry) { return entry.get() == pending; });
    if (it != m_pending.end())
        m_pending.erase(it);
}

// Loop lock held (or the loop not running).
void PulseContext::failPending(int error)
{
    // The list is emptied first, and the local copy keeps the answers alive while their promises
    // are finished.
    auto pending = std::move(m_pending);
    m_pending.clear();
    // A connection attempt still under way fails with the queries, which is how connect() learns
    // that the server refused it.
    if (m_connecting)
        pending.push_back(std::move(m_connecting));
    for (const auto &entry : pending) {
        if (entry->finished)
            continue;
        // Set before the promise finishes, since the coroutine may read it on another thread from
        // then on.
        entry->error = error;
        entry->finished = true;
        entry->promise.finish();
    }
}

// Loop thread, loop lock held.
void PulseContext::onState(pa_context *context, void *data)
{
    auto *self = static_cast<PulseContext *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Before connect() resumes, so before a player can make a stream on this connection.
        self->registerClient();
        // The move leaves m_connecting empty, which marks the attempt as over: a failure from here
        // on counts as a lost connection.
        if (auto attempt = std::move(self->m_connecting)) {
            static_cast<Answer<bool> *>(attempt.get())->value = true;
            attempt->finished = true;
            attempt->promise.finish();
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const int error = pa_context_errno(context);
        // Read before failPending(), which takes m_connecting away.
        const bool wasConnecting = bool(self->m_connecting);
        self->unregisterClient();
        self->failPending(error == PA_OK ? PA_ERR_CONNECTIONTERMINATED : error);
        // A failed attempt is told through connect()'s result alone; lost() is for a connection
        // that had been ready.
        if (!wasConnecting) {
            // Queued so that m_ready is cleared and lost() emitted on this object's thread; Qt
            // drops the call if the object is destroyed first.
            QMetaObject::invokeMethod(
                self,
                [self, error] {
                    self->m_ready = false;
                    Q_EMIT self->lost(error);
                },
                Qt::QueuedConnection);
        }
        break;
    }
    default:
        break;
    }
}

// Loop thread, loop lock held.
void PulseContext::onEvent(pa_context *, int type, quint32 index, void *data)
{
    auto *self = static_cast<PulseContext *>(data);
    Facility facility = Facility::other;
    // One number carries both the kind of object and what happened to it. For example 0x22 masked
    // with 0x0F gives 2, a sink input, and masked with 0x30 gives 0x20, a removal.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SERVER:
        facility = Facility::server;
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        facility = Facility::sink;
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        facility = Facility::source;
        break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        facility = Facility::sinkInput;
        break;
    default:
        break;
    }
    // Also what an event that is neither new nor a removal is reported as.
    Change change = Change::changed;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        change = Change::added;
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        change = Change::removed;
        break;
    default:
        break;
    }
    // Called at once on the loop thread with the lock held, ahead of the queued signal, so a
    // handler here must be quick: libpulse handles nothing else on this connection meanwhile.
    if (self->m_loopEvents)
        self->m_loopEvents(facility, change, index);
    QMetaObject::invokeMethod(
        self, [self, facility, change, index] { Q_EMIT self->changed(facility, change, index); },
        Qt::QueuedConnection);
}

} // namespace daloro
