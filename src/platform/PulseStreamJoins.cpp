#include "platform/PulseStreamJoins.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>

#include <utility>

namespace daloro {

// One question to the server about a stream, answered on the loop thread. Asked again once
// answered when the stream changed meanwhile.
struct PulseStreamJoins::Query
{
    PulseStreamJoins *owner = nullptr;
    quint32 index = 0;
    pa_operation *operation = nullptr;
    bool again = false;
};

PulseStreamJoins::PulseStreamJoins(PulseContext &context, Setup setup)
    : m_context(context)
    , m_setup(std::move(setup))
{}

PulseStreamJoins::~PulseStreamJoins()
{
    PulseContext::Lock lock(m_context);
    for (auto &[index, query] : m_queries) {
        pa_operation_cancel(query->operation);
        pa_operation_unref(query->operation);
    }
    m_queries.clear();
    while (!m_joined.empty())
        leave(m_joined.begin()->first);
}

void PulseStreamJoins::event(PulseContext::Facility facility, PulseContext::Change change, quint32 index)
{
    if (facility != PulseContext::Facility::sinkInput)
        return;
    if (change == PulseContext::Change::removed) {
        if (const auto query = m_queries.find(index); query != m_queries.end()) {
            pa_operation_cancel(query->second->operation);
            pa_operation_unref(query->second->operation);
            m_queries.erase(query);
        }
        leave(index);
        return;
    }
    // A new stream, or one that changed: it may have been linked or moved to the sink, or away.
    ask(index);
}

std::unique_ptr<PulseRecordStream::Early> PulseStreamJoins::take(quint32 index)
{
    const auto joined = m_joined.find(index);
    if (joined == m_joined.end())
        return nullptr;
    auto record = std::move(joined->second.record);
    m_joined.erase(joined);
    return record;
}

void PulseStreamJoins::ask(quint32 index)
{
    if (const auto pending = m_queries.find(index); pending != m_queries.end()) {
        pending->second->again = true;
        return;
    }
    auto query = std::make_unique<Query>();
    query->owner = this;
    query->index = index;
    query->operation =
        pa_context_get_sink_input_info(m_context.handle(), index, &PulseStreamJoins::onInfo, query.get());
    // The connection is failing: the main thread rebuilds it.
    if (query->operation == nullptr)
        return;
    m_queries.emplace(index, std::move(query));
}

// Loop thread, loop lock held.
void PulseStreamJoins::onInfo(pa_context *, const pa_sink_input_info *info, int last, void *data)
{
    auto *query = static_cast<Query *>(data);
    PulseStreamJoins *self = query->owner;
    if (last == 0 && info != nullptr) {
        self->described(PulseContext::sinkInputInfo(*info));
        return;
    }
    // Answered (or the stream is gone already: its removal comes as an event of its own).
    const quint32 index = query->index;
    const bool again = query->again;
    const auto found = self->m_queries.find(index);
    if (found == self->m_queries.end() || found->second.get() != query)
        return;
    pa_operation_unref(query->operation);
    self->m_queries.erase(found);
    if (again)
        self->ask(index);
}

void PulseStreamJoins::described(const PulseSinkInputInfo &input)
{
    const bool wanted =
        input.sink == m_setup.sink && !(m_setup.ownClients && m_setup.ownClients->contains(input.client));
    const auto joined = m_joined.find(input.index);
    if (joined != m_joined.end()) {
        if (!wanted)
            leave(input.index);
        else
            m_setup.mixer->setWaitedFor(input.index, !input.corked);
        return;
    }
    // Recorded by the main thread already, or not for the meeting.
    if (!wanted || m_setup.mixer->contains(input.index))
        return;

    PulseRecordStream::Request request = m_setup.request;
    request.playbackStream = input.index;
    if (m_setup.mixer->size() > 0)
        request.fragment = m_setup.sharedFragment;
    auto handler = [mixer = m_setup.mixer, index = input.index](const AudioBufferView &buffer) {
        mixer->push(index, buffer.float32Channel0(), buffer.frames);
    };
    m_setup.mixer->add(input.index);
    m_setup.mixer->setWaitedFor(input.index, !input.corked);
    auto record = PulseRecordStream::startLocked(m_context, request, std::move(handler));
    // It cannot even be asked for: the main thread's pass tries, and learns why.
    if (!record) {
        m_setup.mixer->remove(input.index);
        return;
    }
    m_joined.emplace(input.index, Joined{std::move(record), ++m_joins});
    if (m_setup.joined)
        m_setup.joined();
}

void PulseStreamJoins::leave(quint32 index)
{
    const auto joined = m_joined.find(index);
    if (joined == m_joined.end())
        return;
    m_joined.erase(joined);
    m_setup.mixer->remove(index);
}

} // namespace daloro
