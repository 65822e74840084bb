#pragma once

#include "core/Clock.h"
#include "session/TranslationEngine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace daloro {

// One running Apertium translation pipeline: the programs of a mode, each reading the one before,
// kept running across texts so that the dictionaries are loaded once.
//
// Framing: every program runs in null-flush mode (-z), so a text followed by a NUL comes out as its
// translation followed by a NUL. Each text is written with two NULs and answered by two frames, its
// translation and an empty one: a program of the chain (the bilingual lookup) holds a text back
// until it has read the character after its NUL, so a lone NUL would not be answered until the next
// text arrived. The empty second frame also shows that the chain is still in step.
//
// The text's own stream-format characters (^ $ [ ] { } < > / \ @ * #) are escaped, so that
// recognised speech is never read as markup; a NUL in it becomes a space.
//
// A text that gets no complete answer within the time limit (on the injected clock), a program
// that ended, an answer out of step or a stop request kill the whole pipeline: that text yields
// nothing and the owner starts a new pipeline for the next one.
//
// Made, used and destroyed on one thread (the translator's worker), which it blocks.
class ApertiumPipeline final : public TranslationSession
{
public:
    // The longest answer read for one text; a longer one means the pipeline is out of step.
    static constexpr qsizetype kMaxAnswerBytes = 1 << 20;

    struct Limits
    {
        // From the start until the pipeline has loaded its data and answers.
        Clock::Duration start;
        // From writing one text until its whole answer.
        Clock::Duration text;
    };

    // Starts `stages` (each a program and its arguments) and waits until they answer. Null, with
    // every program ended, when one cannot start, they do not answer within the start limit, or
    // `stop` is requested before they do.
    static std::unique_ptr<ApertiumPipeline> start(const QList<QStringList> &stages,
                                                   std::shared_ptr<Clock> clock, Limits limits,
                                                   std::stop_token stop = {});
    ~ApertiumPipeline() override;

    std::optional<QString> translate(const QString &text, std::stop_token stop) override;

    // The process ids of the running programs, first stage first (for tests).
    [[nodiscard]] QList<qint64> processIds() const;

    // The text with the stream-format characters escaped, and the reverse for an answer.
    [[nodiscard]] static QString escape(const QString &text);
    [[nodiscard]] static QString unescape(const QString &answer);

private:
    ApertiumPipeline(std::shared_ptr<Clock> clock, Clock::Duration textLimit);

    // Writes one frame and reads its two answer frames; the first one's bytes, or nothing after
    // killing the pipeline.
    std::optional<QByteArray> exchange(QByteArray frame, Clock::Duration limit, std::stop_token stop);
    bool running();
    // Ends every program; the pipeline answers nothing after this.
    void kill(const QString &reason);

    const std::shared_ptr<Clock> m_clock;
    const Clock::Duration m_textLimit;
    std::vector<std::unique_ptr<QProcess>> m_stages;
};

} // namespace daloro
