/*
 * Gives people whose samples belong to another model family one new print from their saved clip.
 * remakeOlderPrints takes one person per pass: it picks an id, reads the clip, decodes it with
 * clipSamples, awaits the embedder and writes the changed list back through replaceAll. Other code
 * can change or destroy the store during the wait, so only the id is carried across it, and the
 * store, account and person are looked up again afterwards.
 */
#include "voice/VoicePrintUpgrade.h"

#include "core/Log.h"
#include "core/SafeFile.h"
#include "voice/VoiceProfileStore.h"

#include <QSet>

namespace daloro {

namespace {

constexpr int kClipRate = 16000;

// Goes from the highest byte down, so the bytes 80 3E give 0x3E80, 16000. The caller makes sure
// that `count` bytes exist at `at`.
quint32 littleEndian(const QByteArray &bytes, qsizetype at, int count)
{
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

} // namespace

std::optional<std::vector<float>> clipSamples(const QByteArray &wav, int sampleRate)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    bool formatOk = false;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qsizetype(littleEndian(wav, at + 4, 4));
        const qsizetype body = at + 8;
        // The loop condition keeps body within the file, so the subtraction can't go below zero. A
        // chunk claiming more bytes than are left rejects the clip, which keeps the reads below in
        // bounds.
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            if (size < 16)
                return std::nullopt;
            formatOk = littleEndian(wav, body, 2) == 1 && littleEndian(wav, body + 2, 2) == 1 &&
                       littleEndian(wav, body + 4, 4) == quint32(sampleRate) &&
                       littleEndian(wav, body + 14, 2) == 16;
        } else if (id == "data") {
            // Samples mean nothing before their format is known, so a data chunk ahead of a
            // matching fmt chunk is refused.
            if (!formatOk)
                return std::nullopt;
            std::vector<float> samples(size_t(size / 2));
            // The cast through qint16 brings the sign back: 0x8001 becomes -32767 and so -1.0,
            // undoing the scale wavBytes uses.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(qint16(quint16(littleEndian(wav, body + qsizetype(2 * i), 2)))) / 32767.0f;
            return samples;
        }
        // Chunks are padded to an even length: one of 5 bytes is followed by a pad byte, so the
        // next starts 6 after body.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

QCoro::Task<int> remakeOlderPrints(QPointer<VoiceProfileStore> store,
                                   std::weak_ptr<SpeakerEmbedding> embedder)
{
    QString family;
    if (const auto live = embedder.lock(); live && store)
        family = live->family();
    else
        co_return 0;
    const std::optional<QString> account = store->filePath();
    // A clip holds at most VoiceProfileStore::kClipSeconds; anything much bigger is not ours.
    const qint64 maxBytes = 44 + 2LL * kClipRate * (VoiceProfileStore::kClipSeconds + 1);
    // An id goes in before its clip is tried, so a failed clip is not picked again and the loop
    // comes to an end.
    QSet<QUuid> tried;
    int remade = 0;
    for (;;) {
        if (!store || store->filePath() != account || store->family() != family)
            break;
        // The next person of an older family with a clip, looked up afresh each time: the list may
        // have changed while the last clip was embedded.
        std::optional<QUuid> id;
        QString clip;
        for (const VoiceProfile &p : store->profiles()) {
            if (p.model == family || tried.contains(p.id))
                continue;
            tried.insert(p.id);
            if (const auto url = store->existingClipPath(p.id)) {
                id = p.id;
                clip = *url;
                break;
            }
        }
        if (!id)
            break;
        const auto bytes = SafeFile::read(clip, maxBytes);
        if (!bytes.ok()) {
            // A clip deleted since existingClipPath saw it is no fault worth a warning.
            if (bytes.error().kind != SafeFile::FileError::Kind::missing)
                qCWarning(Log::voice).noquote()
                    << QStringLiteral("couldn't re-make a saved voice from its clip: %1")
                           .arg(bytes.error().message());
            continue;
        }
        auto samples = clipSamples(*bytes, kClipRate);
        if (!samples) {
            qCWarning(Log::voice).noquote()
                << QStringLiteral("couldn't re-make a saved voice from its clip: not a clip of ours");
            continue;
        }
        // The embedder is not kept alive by this work: destroyed meanwhile, it fails the job.
        QCoro::Task<Result<std::vector<float>, VoiceError>> job;
        if (const auto live = embedder.lock())
            job = live->embed(std::move(*samples));
        else
            break;
        const auto print = co_await std::move(job);
        if (!store || store->filePath() != account)
            break;
        if (!print) {
            qCWarning(Log::voice).noquote()
                << QStringLiteral("couldn't re-make a saved voice from its clip: %1")
                       .arg(print.error().message());
            // An unusable embedding concerns this clip alone, so the next person still gets a
            // turn.
            if (print.error().kind() != VoiceError::Kind::unusableEmbedding)
                break; // the model cannot be had now; the next start tries again
            continue;
        }
        // A fresh copy keeps edits made during the wait. It must be the full list, as replaceAll
        // deletes the clips of people left out.
        QList<VoiceProfile> profiles = store->profiles();
        const auto at = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const VoiceProfile &p) { return p.id == *id; });
        if (at == profiles.end() || at->model == family)
            continue;
        at->embeddings = {*print};
        at->model = family;
        // Saving after each person keeps the finished ones if the work stops early.
        store->replaceAll(profiles);
        ++remade;
    }
    if (remade > 0)
        qCInfo(Log::voice).noquote()
            << QStringLiteral("re-made %1 saved voices of an older model from their clips").arg(remade);
    co_return remade;
}

} // namespace daloro
