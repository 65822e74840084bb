#include "platform/ApertiumPipeline.h"

#include "core/Log.h"
#include "platform/BlockingProcess.h"

#include <QProcess>

namespace daloro {

namespace {

constexpr QStringView kStreamCharacters = u"^$[]{}<>/\\@*#";

} // namespace

ApertiumPipeline::ApertiumPipeline(std::shared_ptr<Clock> clock, Clock::Duration textLimit)
    : m_clock(std::move(clock))
    , m_textLimit(textLimit)
{}

std::unique_ptr<ApertiumPipeline> ApertiumPipeline::start(const QList<QStringList> &stages,
                                                          std::shared_ptr<Clock> clock, Limits limits,
                                                          std::stop_token stop)
{
    std::unique_ptr<ApertiumPipeline> pipeline(new ApertiumPipeline(std::move(clock), limits.text));
    if (stages.isEmpty())
        return nullptr;
    const QProcessEnvironment environment = BlockingProcess::environment();
    for (qsizetype i = 0; i < stages.size(); ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardErrorFile(QProcess::nullDevice());
        pipeline->m_stages.push_back(std::move(process));
    }
    for (size_t i = 0; i + 1 < pipeline->m_stages.size(); ++i)
        pipeline->m_stages[i]->setStandardOutputProcess(pipeline->m_stages[i + 1].get());
    for (qsizetype i = 0; i < stages.size(); ++i) {
        QProcess &process = *pipeline->m_stages[static_cast<size_t>(i)];
        process.start(stages[i].first(), stages[i].mid(1));
        if (!process.waitForStarted(static_cast<int>(BlockingProcess::kStartLimit.count()))) {
            pipeline->kill(
                QStringLiteral("%1 did not start: %2").arg(stages[i].first(), process.errorString()));
            return nullptr;
        }
    }
    // An empty text, answered once every program has loaded its data: that can take seconds, which
    // must not count against the first real text.
    if (!pipeline->exchange({}, limits.start, stop))
        return nullptr;
    return pipeline;
}

ApertiumPipeline::~ApertiumPipeline()
{
    if (!m_stages.empty())
        kill({});
}

std::optional<QString> ApertiumPipeline::translate(const QString &text, std::stop_token stop)
{
    const std::optional<QByteArray> answer = exchange(escape(text).toUtf8(), m_textLimit, stop);
    if (!answer)
        return std::nullopt;
    return unescape(QString::fromUtf8(*answer)).simplified();
}

std::optional<QByteArray> ApertiumPipeline::exchange(QByteArray frame, Clock::Duration limit,
                                                     std::stop_token stop)
{
    if (m_stages.empty())
        return std::nullopt;
    QProcess &first = *m_stages.front();
    QProcess &last = *m_stages.back();
    // Anything waiting to be read now belongs to no text: the pipeline lost its step.
    last.waitForReadyRead(0);
    if (!running() || last.bytesAvailable() > 0) {
        kill(QStringLiteral("the pipeline ended or is out of step"));
        return std::nullopt;
    }

    frame.append('\0').append('\0');
    first.write(frame);
    const Clock::Duration deadline = m_clock->now() + limit;
    QByteArray answer;
    while (answer.count('\0') < 2) {
        if (stop.stop_requested()) {
            kill({});
            return std::nullopt;
        }
        if (!running()) {
            kill(QStringLiteral("a program of the pipeline ended"));
            return std::nullopt;
        }
        if (m_clock->now() >= deadline) {
            kill(QStringLiteral("no answer in time; restarting the pipeline"));
            return std::nullopt;
        }
        // Feed the first program and read the last one in turns, so that a long text cannot fill
        // both pipes and stall.
        const bool writing = first.bytesToWrite() > 0;
        if (writing)
            first.waitForBytesWritten(static_cast<int>(BlockingProcess::kSlice.count()));
        last.waitForReadyRead(writing ? 0 : static_cast<int>(BlockingProcess::kSlice.count()));
        answer.append(last.readAllStandardOutput());
        if (answer.size() > kMaxAnswerBytes) {
            kill(QStringLiteral("answer too long; the pipeline is out of step"));
            return std::nullopt;
        }
    }
    // A program that died closes its output, and the programs after it answer that end of input
    // with frames of their own: an answer that comes with a dead program is not a translation.
    if (!running()) {
        kill(QStringLiteral("a program of the pipeline ended"));
        return std::nullopt;
    }
    const qsizetype end = answer.indexOf('\0');
    const QByteArray rest = answer.mid(end + 1);
    // The empty frame, and nothing after it.
    if (!rest.endsWith('\0') || rest.count('\0') != 1 || !rest.chopped(1).trimmed().isEmpty()) {
        kill(QStringLiteral("the pipeline is out of step"));
        return std::nullopt;
    }
    return answer.left(end);
}

QList<qint64> ApertiumPipeline::processIds() const
{
    QList<qint64> ids;
    for (const auto &process : m_stages)
        ids.append(process->processId());
    return ids;
}

QString ApertiumPipeline::escape(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QChar(0))
            escaped.append(u' ');
        else if (kStreamCharacters.contains(c))
            escaped.append(u'\\').append(c);
        else
            escaped.append(c);
    }
    return escaped;
}

QString ApertiumPipeline::unescape(const QString &answer)
{
    QString plain;
    plain.reserve(answer.size());
    for (qsizetype i = 0; i < answer.size(); ++i) {
        if (answer[i] == u'\\') {
            if (++i < answer.size())
                plain.append(answer[i]);
        } else {
            plain.append(answer[i]);
        }
    }
    return plain;
}

bool ApertiumPipeline::running()
{
    // A zero wait lets each process notice its own end; a program in the middle that died shows
    // nowhere else.
    return std::all_of(m_stages.begin(), m_stages.end(), [](const auto &process) {
        return process->state() == QProcess::Running && !process->waitForFinished(0) &&
               process->state() == QProcess::Running;
    });
}

void ApertiumPipeline::kill(const QString &reason)
{
    if (!reason.isEmpty())
        qCWarning(Log::translate) << "Apertium:" << reason;
    for (const auto &process : m_stages)
        process->kill();
    for (const auto &process : m_stages)
        process->waitForFinished(static_cast<int>(BlockingProcess::kStartLimit.count()));
    m_stages.clear();
}

} // namespace daloro
