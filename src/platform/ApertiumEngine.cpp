/*
 * Turns a language direction into an Apertium package name, an install status, an installation or
 * a running translation session. Each of the four public calls first looks the direction up with
 * apertiumPack() and gives up when it has no entry. The status check runs its program on the
 * global thread pool, while makeSession() blocks its caller through a chain: mode file, mode tool,
 * parser, pipeline start. No state changes after construction, so the calls need no particular
 * order.
 */
#include "platform/ApertiumEngine.h"

#include "core/Log.h"
#include "platform/ApertiumModePipeline.h"
#include "platform/ApertiumPairs.h"
#include "platform/ApertiumPipeline.h"
#include "platform/BlockingProcess.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

namespace daloro {

namespace {

// Far more than any listing of modes or any mode's pipeline.
constexpr qsizetype kMaxToolOutput = 256 * 1024;

// The parameters the wrapper gives a mode: `$1` to the generator (-n: no marks on unknown words,
// the wrapper's -u), `$2` to the tagger (nothing).
const QStringList kModeParameters{QStringLiteral("-n"), QString()};

// Blocking: the modes `apertium -l` lists; none when it cannot run (Apertium not installed).
QStringList listModes(const ApertiumEngine::Options &options, const Clock &clock)
{
    // A failed listing becomes an empty list, so packStatus() then reports a known direction as
    // supported, not as an error.
    const auto listing = BlockingProcess::run(options.apertium, {QStringLiteral("-l")}, clock,
                                              options.toolLimit, kMaxToolOutput);
    if (!listing) {
        qCInfo(Log::translate) << "Apertium modes not listed:" << listing.error();
        return {};
    }
    return parseApertiumModeList(listing.value());
}

} // namespace

// Options has default member initialisers, which cannot be used in a default argument inside the
// enclosing class, so this overload supplies the defaults.
ApertiumEngine::ApertiumEngine(std::shared_ptr<Clock> clock, std::shared_ptr<PackageInstaller> installer)
    : ApertiumEngine(std::move(clock), std::move(installer), Options())
{}

ApertiumEngine::ApertiumEngine(std::shared_ptr<Clock> clock, std::shared_ptr<PackageInstaller> installer,
                               Options options)
    : m_clock(std::move(clock))
    , m_installer(std::move(installer))
    , m_options(std::move(options))
{}

QCoro::Task<TranslationPackStatus> ApertiumEngine::packStatus(MeetingLanguage source, MeetingLanguage target)
{
    if (!apertiumPack(source, target))
        co_return TranslationPackStatus::unsupported;
    // The listing runs a program: off the main thread, on copies, so that nothing here depends on
    // the engine outliving the wait.
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> listed = promise->future();
    // QPromise can only be moved; holding it by shared pointer keeps the lambda copyable and the
    // promise alive until the worker has finished with it.
    QThreadPool::globalInstance()->start([promise, options = m_options, clock = m_clock] {
        promise->addResult(listModes(options, *clock));
        promise->finish();
    });
    const QStringList modes = co_await listed;
    co_return apertiumPackStatus(source, target, modes);
}

QCoro::Task<Result<void, TranslationPackError>> ApertiumEngine::installPack(MeetingLanguage source,
                                                                            MeetingLanguage target)
{
    const std::optional<ApertiumPack> pack = apertiumPack(source, target);
    if (!pack)
        co_return fail(TranslationPackError::unsupportedPair());
    // The local copy lives in the coroutine frame and keeps the installer alive across the wait,
    // even if the engine is destroyed meanwhile.
    const std::shared_ptr<PackageInstaller> installer = m_installer;
    co_return co_await installer->install(pack->package);
}

std::optional<QString> ApertiumEngine::packageName(MeetingLanguage source, MeetingLanguage target) const
{
    const std::optional<ApertiumPack> pack = apertiumPack(source, target);
    return pack ? std::optional<QString>(pack->package) : std::nullopt;
}

// Blocks for up to toolLimit on the mode tool and then while the pipeline loads its data. Every
// failure gives null; a stop request is checked on entry and again by the pipeline as it starts.
std::unique_ptr<TranslationSession> ApertiumEngine::makeSession(MeetingLanguage source,
                                                                MeetingLanguage target, std::stop_token stop)
{
    const std::optional<ApertiumPack> pack = apertiumPack(source, target);
    if (!pack || stop.stop_requested())
        return nullptr;
    const QString modeFile = QStringLiteral("%1/modes/%2.mode").arg(m_options.dataDir, pack->mode);
    // No mode file means the pack is not installed, an ordinary case that is not logged. With the
    // default options, English to Spanish looks for /usr/share/apertium/modes/eng-spa.mode.
    if (!QFileInfo(modeFile).isFile())
        return nullptr;
    const auto line = BlockingProcess::run(m_options.modeTool, {QStringLiteral("-z"), modeFile}, *m_clock,
                                           m_options.toolLimit, kMaxToolOutput);
    if (!line) {
        qCWarning(Log::translate) << "Apertium mode" << pack->mode << "not read:" << line.error();
        return nullptr;
    }
    const auto stages = parseModePipeline(QString::fromUtf8(line.value()), kModeParameters);
    if (!stages) {
        qCWarning(Log::translate) << "Apertium mode" << pack->mode << "is not a plain pipeline";
        return nullptr;
    }
    // The parser refuses empty stages, so each stage has the first word that start() takes as its
    // program.
    return ApertiumPipeline::start(*stages, m_clock, {m_options.startLimit, m_options.textLimit},
                                   std::move(stop));
}

} // namespace daloro
