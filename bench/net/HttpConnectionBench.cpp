#include "common/HttpServer.h"
#include "common/SelfSignedCertificate.h"
#include "core/Clock.h"
#include "net/HttpNetwork.h"
#include "support/BenchSupport.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <optional>

// What a POST costs the main thread over the HTTPS client: over a connection kept from the request
// before, and over a new connection (TCP and TLS handshakes, certificate check included), as every
// line translation's POST takes when the one before answered longer than HttpNetwork::kRecentAnswer
// ago. The server (a P-256 certificate, TLS 1.2 or later, as the local services) runs on a thread of
// its own, so that main_cpu_ms counts the client alone; process_cpu_ms counts the whole process,
// the server's side included, as a client that works on threads of its own is measured alike. The
// client's clock is moved past kRecentAnswer between the POSTs that must take a new connection.
//
// And what a reply's head costs the main thread when it carries many fields (over plain http on a
// kept connection, so that the head is most of the work): HttpResponseReader::kMaxFields distinct
// names, the most a head may carry; as many fields of a few names, joined into a few; and a head of
// short distinct names as long as a head may be, which the client refuses at the field bound.

namespace {

using namespace daloro;

// The whole process's processor time: the client's work on any thread, and the server's side.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A server on 127.0.0.1 answering every request at once with `response`, on a thread of its own:
// over TLS unless told otherwise.
class ServerThread
{
public:
    explicit ServerThread(
        emu::HttpResponse response = emu::HttpResponse::json(200, R"({"data":{"translation":"ok"}})"),
        bool tls = true)
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, response, tls] {
                if (tls)
                    m_identity = emu::makeSelfSignedCertificate();
                m_server = std::make_unique<emu::HttpServer>(
                    [response](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
                        respond(response);
                    },
                    m_identity);
                m_server->setRecording(false);
                m_server->listen(0);
                m_port = m_server->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] const QSslCertificate &certificate() const { return m_identity->certificate; }

private:
    QThread m_thread;
    QObject m_anchor;
    std::optional<emu::CertifiedKey> m_identity;
    std::unique_ptr<emu::HttpServer> m_server;
    quint16 m_port = 0;
};

void runPosts(benchmark::State &state, bool newConnectionEach)
{
    ServerThread server;
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(server.certificate());
    auto clock = std::make_shared<FakeClock>();
    HttpNetwork network(clock);
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/v1/translate").arg(server.port())));
    request.setSslConfiguration(trusting);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray body = R"({"text":"a line of the meeting","source":"ja","target":"en"})";

    const auto post = [&] {
        const std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        if (!bench::pump([&] { return reply->isFinished(); }, std::chrono::seconds(10)) ||
            reply->error() != QNetworkReply::NoError)
            state.SkipWithError("a POST failed");
    };
    post(); // the first connection, in either case
    double cpu = 0;
    double processCpu = 0;
    for (auto _ : state) {
        if (newConnectionEach)
            clock->advance(HttpNetwork::kRecentAnswer + std::chrono::milliseconds(1));
        const double before = bench::threadCpuSeconds();
        const double processBefore = processCpuSeconds();
        post();
        cpu += bench::threadCpuSeconds() - before;
        processCpu += processCpuSeconds() - processBefore;
    }
    state.counters["main_cpu_ms"] =
        benchmark::Counter(cpu * 1000 / double(state.iterations()), benchmark::Counter::kDefaults);
    state.counters["process_cpu_ms"] =
        benchmark::Counter(processCpu * 1000 / double(state.iterations()), benchmark::Counter::kDefaults);
}

void BM_PostOverAKeptConnection(benchmark::State &state)
{
    runPosts(state, false);
}

void BM_PostOverANewConnection(benchmark::State &state)
{
    runPosts(state, true);
}

// A GET whose reply's head carries `fields` fields: the server's Content-Type and Content-Length,
// and the rest of `names` short names in turn ("000: ", "001: ", ... "zzz: ", each 7 bytes with its
// line end). The main thread's processor time per GET, whether the client takes the head or
// refuses it.
void runHead(benchmark::State &state, int fields, int names)
{
    emu::HttpResponse response = emu::HttpResponse::json(200, R"({"ok":true})");
    for (int i = 0; i < fields - 2; ++i)
        response.headers.append({QByteArray::number(i % names, 36).rightJustified(3, '0'), ""});
    ServerThread server(response, false);
    HttpNetwork network(std::make_shared<FakeClock>());
    const QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    bool refused = false;
    double cpu = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuSeconds();
        const std::unique_ptr<QNetworkReply> reply(network.get(request));
        if (!bench::pump([&] { return reply->isFinished(); }, std::chrono::seconds(30)))
            state.SkipWithError("a GET did not end");
        refused = reply->error() != QNetworkReply::NoError;
        cpu += bench::threadCpuSeconds() - before;
    }
    state.counters["main_cpu_ms"] =
        benchmark::Counter(cpu * 1000 / double(state.iterations()), benchmark::Counter::kDefaults);
    state.counters["refused"] = refused ? 1 : 0;
}

// At the bound: 256 fields of distinct names.
void BM_HeadOfTheMostFields(benchmark::State &state)
{
    runHead(state, 256, 256);
}

// At the bound, of eight names: joined into eight fields.
void BM_HeadOfTheMostFieldsOfFewNames(benchmark::State &state)
{
    runHead(state, 256, 8);
}

// As many short distinct names as fit the head's 64 KiB (9,000 fields, 63 KiB): refused at the
// field bound.
void BM_HeadOfTooManyFields(benchmark::State &state)
{
    runHead(state, 9000, 9000);
}

} // namespace

BENCHMARK(BM_HeadOfTheMostFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadOfTheMostFieldsOfFewNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadOfTooManyFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostOverAKeptConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostOverANewConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
