#include "voice/VoiceProfileStore.h"

#include "core/Log.h"
#include "core/ReferenceDate.h"
#include "core/SafeFile.h"
#include "voice/VoicePrintSums.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace daloro {

namespace {

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// One person's samples laid out so that a sample is compared with all of another person's at
// once: element i of sample s is at [i * kLanes + s], so one load holds element i of every sample
// and the eight dot products advance together, each still summed in element order. The sums, and
// so the distances, are bit for bit those cosineDistance makes one pair at a time.
struct SampleBlock
{
    static constexpr size_t kLanes = VoiceProfile::kMaxSamples;
    // The samples of a block are taken four at a time against another block's eight: four
    // accumulators of eight lanes and the row they are multiplied by fit the 16 vector registers of
    // plain x86-64.
    static constexpr size_t kRows = 4;
    static_assert(kLanes % kRows == 0);

    explicit SampleBlock(const std::vector<VoicePrint::Print> &samples)
    {
        if (samples.empty() || samples.size() > kLanes || samples.front().empty())
            return;
        const size_t length = samples.front().size();
        for (const VoicePrint::Print &s : samples)
            if (s.size() != length)
                return;
        dimension = length;
        count = samples.size();
        lanes.assign(dimension * kLanes, 0.0f);
        for (size_t s = 0; s < count; ++s) {
            squaredNorms[s] = VoicePrint::squaredNorm(samples[s]);
            for (size_t i = 0; i < dimension; ++i)
                lanes[i * kLanes + s] = samples[s][i];
        }
    }

    // The length every sample has; 0 when they differ, are empty or are more than kLanes: such a
    // person is compared one pair of samples at a time.
    size_t dimension = 0;
    size_t count = 0;
    std::vector<float> lanes;
    std::array<float, kLanes> squaredNorms{};
};

// The smallest distance between a sample of `a` and one of `b`, none when either has no sample.
// Taken in the order of the plain double loop (a's samples in order, each against b's in order):
// the first distance seeds it and only a strictly smaller one replaces it, so a NaN first distance
// stands, as it always has.
std::optional<float> smallestDistance(const std::vector<VoicePrint::Print> &a, const SampleBlock &blockA,
                                      const std::vector<VoicePrint::Print> &b, const SampleBlock &blockB)
{
    std::optional<float> smallest;
    const auto take = [&smallest](float d) {
        if (!smallest || d < *smallest)
            smallest = d;
    };
    if (blockA.dimension == 0 || blockA.dimension != blockB.dimension) {
        for (const auto &x : a)
            for (const auto &y : b)
                take(VoicePrint::cosineDistance(x, y));
        return smallest;
    }
    // GCC's and Clang's vector extension: lane-wise IEEE arithmetic, lowered to what the target
    // has (two SSE registers on plain x86-64). Never passed by value, which would tie it to the
    // target's calling convention.
    using Lanes = float __attribute__((vector_size(SampleBlock::kLanes * sizeof(float))));
    const size_t dimension = blockA.dimension;
    for (size_t first = 0; first < blockA.count; first += SampleBlock::kRows) {
        Lanes dots[SampleBlock::kRows] = {};
        for (size_t i = 0; i < dimension; ++i) {
            Lanes row;
            std::memcpy(&row, &blockB.lanes[i * SampleBlock::kLanes], sizeof row);
            const float *x = &blockA.lanes[i * SampleBlock::kLanes + first];
            for (size_t r = 0; r < SampleBlock::kRows; ++r)
                dots[r] += x[r] * row;
        }
        const size_t rows = std::min(SampleBlock::kRows, blockA.count - first);
        for (size_t r = 0; r < rows; ++r)
            for (size_t s = 0; s < blockB.count; ++s)
                take(VoicePrint::distanceFromSums(dots[r][s], blockA.squaredNorms[first + r],
                                                  blockB.squaredNorms[s]));
    }
    return smallest;
}

// Why a file could not be written: what it was about ("voices.json", "the folder of voices.json")
// and the reason, one plain line: the system's ("No space left on device"), or what is wrong with
// the file ("voices.json is a symbolic link").
struct WriteFailure
{
    QString reason;
    // The same for the log, saying what it was about.
    QString logText;
};

WriteFailure writeFailure(const QString &what, const SafeFile::FileError &error)
{
    if (error.kind == SafeFile::FileError::Kind::system)
        return {error.message(), what + QStringLiteral(": ") + error.message()};
    const QString reason = what + u' ' + error.message();
    return {reason, reason};
}

// Writes `bytes` to `path` through SafeFile (0600, synced, checked, renamed over the old file; never
// through a link), making its folder private first. A failure leaves the old file whole.
std::optional<WriteFailure> writeFile(const QString &path, const QByteArray &bytes)
{
    const QString name = QFileInfo(path).fileName();
    if (auto folder = SafeFile::makePrivateFolder(QFileInfo(path).path()); !folder.ok())
        return writeFailure(QStringLiteral("the folder of %1").arg(name), folder.error());
    if (auto written = SafeFile::write(path, bytes); !written.ok())
        return writeFailure(name, written.error());
    return std::nullopt;
}

std::optional<VoicePrint::Print> floats(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    VoicePrint::Print out;
    out.reserve(size_t(array.size()));
    for (const QJsonValue &v : array) {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            return std::nullopt;
        out.push_back(float(d));
    }
    return out;
}

std::optional<QUuid> uuid(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

std::optional<VoiceProfile> decodeProfile(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    VoiceProfile p;
    const auto id = uuid(o.value(QLatin1String("id")));
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue embeddings = o.value(QLatin1String("embeddings"));
    const QJsonValue model = o.value(QLatin1String("model"));
    const QJsonValue updatedAt = o.value(QLatin1String("updatedAt"));
    if (!id || !name.isString() || !embeddings.isArray() || !model.isString() || !updatedAt.isDouble())
        return std::nullopt;
    p.id = *id;
    p.name = name.toString();
    for (const QJsonValue &e : embeddings.toArray()) {
        auto print = floats(e);
        if (!print)
            return std::nullopt;
        p.embeddings.push_back(std::move(*print));
    }
    p.model = model.toString();
    const auto when = ReferenceDate::fromSeconds(updatedAt.toDouble());
    if (!when)
        return std::nullopt;
    p.updatedAt = *when;
    const QJsonValue apart = o.value(QLatin1String("keptApart"));
    if (!apart.isUndefined() && !apart.isNull()) {
        if (!apart.isArray())
            return std::nullopt;
        QList<QUuid> ids;
        for (const QJsonValue &v : apart.toArray()) {
            const auto other = uuid(v);
            if (!other)
                return std::nullopt;
            ids.append(*other);
        }
        p.keptApart = ids;
    }
    return p;
}

// None when a sample holds a value that is not a finite number (JSON has no text for it).
std::optional<QByteArray> encode(const QList<VoiceProfile> &profiles)
{
    QJsonArray array;
    for (const VoiceProfile &p : profiles) {
        QJsonObject o;
        o.insert(QLatin1String("id"), VoiceProfile::idText(p.id));
        o.insert(QLatin1String("name"), p.name);
        QJsonArray embeddings;
        for (const VoicePrint::Print &print : p.embeddings) {
            QJsonArray numbers;
            for (const float x : print) {
                if (!std::isfinite(x))
                    return std::nullopt;
                // A float widened to double prints as the shortest text of that double, which
                // reads back to the same double and so to the same float.
                numbers.append(double(x));
            }
            embeddings.append(numbers);
        }
        o.insert(QLatin1String("embeddings"), embeddings);
        o.insert(QLatin1String("model"), p.model);
        o.insert(QLatin1String("updatedAt"), ReferenceDate::secondsSince(p.updatedAt));
        if (p.keptApart) {
            QJsonArray ids;
            for (const QUuid &id : *p.keptApart)
                ids.append(VoiceProfile::idText(id));
            o.insert(QLatin1String("keptApart"), ids);
        }
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void appendLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

QByteArray wavBytes(std::span<const float> samples, int sampleRate)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    appendLe(out, 36 + dataBytes, 4);
    out.append("WAVEfmt ");
    appendLe(out, 16, 4); // fmt chunk size
    appendLe(out, 1, 2);  // linear PCM
    appendLe(out, 1, 2);  // one channel
    appendLe(out, quint32(sampleRate), 4);
    appendLe(out, quint32(sampleRate) * 2, 4); // byte rate
    appendLe(out, 2, 2);                       // block align
    appendLe(out, 16, 2);                      // bits per sample
    out.append("data");
    appendLe(out, dataBytes, 4);
    for (const float x : samples) {
        const float clamped = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
        appendLe(out, quint32(quint16(qint16(std::lround(clamped * 32767.0f)))), 2);
    }
    return out;
}

VoiceProfileStore::VoiceProfileStore(QString family, std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_family(std::move(family))
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
}

void VoiceProfileStore::setProfiles(QList<VoiceProfile> profiles)
{
    if (profiles == m_profiles)
        return;
    m_profiles = std::move(profiles);
    Q_EMIT profilesChanged();
}

void VoiceProfileStore::bumpClips()
{
    ++m_clipsChanged;
    Q_EMIT clipsChangedChanged();
}

void VoiceProfileStore::sortByName()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_profiles.begin(), m_profiles.end(), [&](const VoiceProfile &a, const VoiceProfile &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

void VoiceProfileStore::use(const std::optional<QString> &filePath)
{
    // The people the file does not hold yet would go from memory now: one more try first.
    if (unsaved() && !save())
        qCCritical(Log::voice) << "saved voices that could not be written are dropped from memory";
    setUnsavedReason(QString());
    if (filePath != m_filePath) {
        m_filePath = filePath;
        Q_EMIT filePathChanged();
    }
    m_holdSaves = false;
    setProfiles({});
    bumpClips();
    load();
}

bool VoiceProfileStore::keepAside(const QString &reason)
{
    const QString aside =
        QStringLiteral("%1.unreadable-%2")
            .arg(*m_filePath, m_clock->wallTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // Renaming moves a link itself, never its target.
    if (QFile::rename(*m_filePath, aside)) {
        qCCritical(Log::voice).noquote()
            << QStringLiteral("couldn't read saved voices: %1; kept the file as %2")
                   .arg(reason, QFileInfo(aside).fileName());
        return true;
    }
    qCCritical(Log::voice).noquote()
        << QStringLiteral(
               "couldn't read saved voices: %1; couldn't keep the file aside, so saved voices won't be "
               "written until it is moved")
               .arg(reason);
    m_holdSaves = true;
    return false;
}

void VoiceProfileStore::removeLeftovers() const
{
    if (!m_filePath)
        return;
    // The copies a crash during a save left: of voices.json beside it, and of any clip.
    int removed = 0;
    const QString fileName = QFileInfo(*m_filePath).fileName();
    if (const auto r = SafeFile::removeLeftovers(QFileInfo(*m_filePath).path(),
                                                 [&](QStringView target) { return target == fileName; });
        r.ok())
        removed += *r;
    if (const auto r = SafeFile::removeLeftovers(*clipsFolder()); r.ok())
        removed += *r;
    if (removed > 0)
        qCInfo(Log::voice).noquote()
            << QStringLiteral("removed %1 copies of saved voices left by an interrupted save").arg(removed);
}

void VoiceProfileStore::load()
{
    if (!m_filePath)
        return;
    removeLeftovers();
    // Never through a link, never a pipe or a device, and the size checked before reading.
    const auto read = SafeFile::read(*m_filePath, kMaxFileBytes);
    if (!read.ok()) {
        using Kind = SafeFile::FileError::Kind;
        switch (read.error().kind) {
        case Kind::missing:
            return;
        case Kind::link:
        case Kind::notRegular:
            keepAside(QStringLiteral("not a regular file"));
            return;
        case Kind::tooLarge:
            keepAside(QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileBytes));
            return;
        case Kind::system:
            keepAside(read.error().message());
            return;
        }
    }
    const QByteArray &bytes = *read;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        keepAside(error.error != QJsonParseError::NoError ? error.errorString()
                                                          : QStringLiteral("not a list"));
        return;
    }
    QList<VoiceProfile> loaded;
    int bad = 0;
    for (const QJsonValue &entry : document.array()) {
        if (auto p = decodeProfile(entry))
            loaded.append(std::move(*p));
        else
            ++bad;
    }
    if (bad > 0)
        keepAside(
            QStringLiteral("%1 of %2 saved people could not be read").arg(bad).arg(bad + loaded.size()));
    setProfiles(std::move(loaded));
}

bool VoiceProfileStore::save()
{
    return write(true);
}

bool VoiceProfileStore::write(bool logRepeatedFailure)
{
    if (!m_filePath)
        return true;
    const auto logFailure = [&](const QString &reason, const QString &logText) {
        if (logRepeatedFailure || reason != m_unsavedReason)
            qCCritical(Log::voice).noquote() << QStringLiteral("couldn't save voices: %1").arg(logText);
    };
    QString reason;
    if (m_holdSaves) {
        reason = QStringLiteral("an unreadable voices file is in the way");
    } else if (const auto bytes = encode(m_profiles); !bytes) {
        reason = QStringLiteral("a voice sample is not a finite number");
    } else if (const auto failed = writeFile(*m_filePath, *bytes)) {
        logFailure(failed->reason, failed->logText);
        // Nobody left: no file says the same as an empty list and takes no room, where writing
        // one may need what a full disk lacks.
        if (m_profiles.isEmpty() && removeFile()) {
            setUnsavedReason(QString());
            return true;
        }
        setUnsavedReason(failed->reason);
        return false;
    } else {
        setUnsavedReason(QString());
        return true;
    }
    logFailure(reason, reason);
    setUnsavedReason(reason);
    return false;
}

bool VoiceProfileStore::removeFile()
{
    // Removes a link itself, never what it points to; a folder in the way stays.
    if (::unlink(QFile::encodeName(*m_filePath).constData()) != 0 && errno != ENOENT) {
        const SafeFile::FileError error{SafeFile::FileError::Kind::system, errno};
        qCCritical(Log::voice).noquote()
            << QStringLiteral("couldn't remove the saved voices either: %1").arg(error.message());
        return false;
    }
    qCInfo(Log::voice) << "no saved voices are left: removed their file";
    return true;
}

void VoiceProfileStore::setUnsavedReason(const QString &reason)
{
    if (reason != m_unsavedReason) {
        m_unsavedReason = reason;
        Q_EMIT unsavedChanged();
    }
    followUnsaved();
}

void VoiceProfileStore::followUnsaved()
{
    // An unreadable file in the way holds every save back until another account is shown: no
    // retry can help it.
    if (!unsaved() || m_holdSaves || !m_filePath)
        m_retry.drop();
    else if (!m_retry.isSet())
        m_retry.set(*m_clock, m_clock->now() + kUnsavedRetryInterval, [this] { write(false); });
}

qsizetype VoiceProfileStore::indexOf(const QString &name, const std::optional<QUuid> &excluding) const
{
    const QString trimmed = name.trimmed();
    for (qsizetype i = 0; i < m_profiles.size(); ++i) {
        if (excluding && m_profiles[i].id == *excluding)
            continue;
        if (sameName(m_profiles[i].name, trimmed))
            return i;
    }
    return -1;
}

std::optional<VoiceProfile> VoiceProfileStore::profile(const QString &name,
                                                       const std::optional<QUuid> &excluding) const
{
    const qsizetype i = indexOf(name, excluding);
    if (i < 0)
        return std::nullopt;
    return m_profiles[i];
}

void VoiceProfileStore::remember(const QString &name, const VoicePrint::Print &print)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || print.empty())
        return;
    const qsizetype i = indexOf(trimmed);
    if (i >= 0) {
        VoiceProfile &p = m_profiles[i];
        if (p.model != m_family) {
            p.embeddings.clear();
            p.model = m_family;
        }
        p.embeddings.push_back(print);
        if (p.embeddings.size() > VoiceProfile::kMaxSamples)
            p.embeddings.erase(p.embeddings.begin(),
                               p.embeddings.end() - qsizetype(VoiceProfile::kMaxSamples));
        p.updatedAt = m_clock->wallTime();
    } else {
        VoiceProfile p;
        p.id = QUuid::createUuid();
        p.name = trimmed;
        p.embeddings = {print};
        p.model = m_family;
        p.updatedAt = m_clock->wallTime();
        m_profiles.append(std::move(p));
        sortByName();
    }
    Q_EMIT profilesChanged();
    save();
}

void VoiceProfileStore::forgetSample(const QString &name, const VoicePrint::Print &print)
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        return;
    std::erase(m_profiles[i].embeddings, print);
    Q_EMIT profilesChanged();
    save();
}

QStringList VoiceProfileStore::reassign(const QString &name, const VoicePrint::Print &print)
{
    remember(name, print);
    const qsizetype found = indexOf(name);
    if (found < 0)
        return {};
    const VoiceProfile owner = m_profiles[found];
    QStringList losers;
    for (VoiceProfile &p : m_profiles) {
        if (p.id == owner.id)
            continue;
        const size_t before = p.embeddings.size();
        std::erase_if(p.embeddings, [&](const VoicePrint::Print &s) { return owner.hasSample(s); });
        if (p.embeddings.size() != before)
            losers.append(p.name);
    }
    if (!losers.isEmpty()) {
        Q_EMIT profilesChanged();
        save();
    }
    return losers;
}

void VoiceProfileStore::replaceAll(const QList<VoiceProfile> &profiles)
{
    if (profiles == m_profiles)
        return;
    QSet<QUuid> kept;
    for (const VoiceProfile &p : profiles)
        kept.insert(p.id);
    QList<QUuid> dropped;
    for (const VoiceProfile &p : std::as_const(m_profiles))
        if (!kept.contains(p.id))
            dropped.append(p.id);
    setProfiles(profiles);
    save();
    if (!m_filePath)
        return;
    for (const QUuid &id : std::as_const(dropped))
        deleteClip(id);
}

std::optional<QString> VoiceProfileStore::clipsFolder() const
{
    if (!m_filePath)
        return std::nullopt;
    return QDir(QFileInfo(*m_filePath).path()).filePath(QLatin1String(kClipsFolder));
}

std::optional<QString> VoiceProfileStore::clipPath(const QUuid &id) const
{
    const auto folder = clipsFolder();
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(VoiceProfile::idText(id) + QLatin1String(".wav"));
}

std::optional<QString> VoiceProfileStore::existingClipPath(const QUuid &id) const
{
    const auto path = clipPath(id);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    return path;
}

void VoiceProfileStore::saveClip(std::span<const float> samples, const QString &name, bool replace,
                                 double sampleRate)
{
    const auto person = profile(name);
    if (!person)
        return;
    const auto path = clipPath(person->id);
    if (!path || samples.empty())
        return;
    const QFileInfo existing(*path);
    if (!replace && (existing.exists() || existing.isSymLink()))
        return;
    const int rate = int(sampleRate);
    if (rate <= 0)
        return;
    const size_t keep = std::min(samples.size(), size_t(rate) * kClipSeconds);
    // The new clip is written beside the old one and renamed over it, so a failed write keeps
    // the old clip.
    if (const auto failed = writeFile(*path, wavBytes(samples.first(keep), rate))) {
        qCCritical(Log::voice).noquote()
            << QStringLiteral("couldn't save a voice clip: %1").arg(failed->logText);
        return;
    }
    bumpClips();
}

bool VoiceProfileStore::clipsFolderIsLink() const
{
    const auto folder = clipsFolder();
    if (!folder || !QFileInfo(*folder).isSymLink())
        return false;
    // Deleting or renaming through it would reach files that are not ours.
    qCCritical(Log::voice).noquote() << QStringLiteral(
                                            "the %1 folder is a symbolic link: its clips are left alone")
                                            .arg(QLatin1String(kClipsFolder));
    return true;
}

void VoiceProfileStore::deleteClip(const QUuid &id)
{
    const auto path = clipPath(id);
    if (!path || clipsFolderIsLink())
        return;
    QFile::remove(*path);
    bumpClips();
}

void VoiceProfileStore::moveClip(const QUuid &from, const QUuid &to)
{
    const auto source = clipPath(from);
    const auto target = clipPath(to);
    if (!source || !target || clipsFolderIsLink())
        return;
    const QFileInfo sourceInfo(*source);
    if (!sourceInfo.exists() && !sourceInfo.isSymLink())
        return;
    const QFileInfo targetInfo(*target);
    if (!targetInfo.exists() && !targetInfo.isSymLink() && !sourceInfo.isSymLink())
        QFile::rename(*source, *target);
    deleteClip(from);
}

QList<VoiceProfileStore::Row> VoiceProfileStore::comparisons(const VoicePrint::Print &print,
                                                             const QSet<QString> &leaveOut) const
{
    QList<Row> rows;
    for (const VoiceProfile &p : m_profiles) {
        if (p.model != m_family || leaveOut.contains(p.name.toLower()))
            continue;
        float best = std::numeric_limits<float>::infinity();
        for (const VoicePrint::Print &s : p.embeddings) {
            const float d = VoicePrint::cosineDistance(print, s);
            if (VoicePrint::distanceLess(d, best))
                best = d;
        }
        if (std::isfinite(best))
            rows.append({p.name, best});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return VoicePrint::distanceLess(a.distance, b.distance);
    });
    return rows;
}

std::optional<VoiceComparison> VoiceProfileStore::bestMatch(const VoicePrint::Print &print,
                                                            const QSet<QString> &leaveOut) const
{
    const QList<Row> rows = comparisons(print, leaveOut);
    if (rows.isEmpty())
        return std::nullopt;
    VoiceComparison match{rows[0].name, rows[0].distance, std::nullopt};
    if (rows.size() > 1)
        match.runnerUpDistance = rows[1].distance;
    return match;
}

QList<VoiceProfileStore::SoundAlike> VoiceProfileStore::soundAlikePairs() const
{
    return soundAlikePairs(m_profiles, m_family);
}

QList<VoiceProfileStore::SoundAlike> VoiceProfileStore::soundAlikePairs(const QList<VoiceProfile> &profiles,
                                                                        const QString &family)
{
    QList<const VoiceProfile *> people;
    for (const VoiceProfile &p : profiles)
        if (p.model == family && !p.embeddings.empty())
            people.append(&p);
    // Each person's samples are laid out and their norms summed once per call, not once per
    // pair: 200 people are 19,900 pairs of up to 64 comparisons each.
    std::vector<SampleBlock> blocks;
    blocks.reserve(size_t(people.size()));
    for (const VoiceProfile *p : people)
        blocks.emplace_back(p->embeddings);
    QList<SoundAlike> pairs;
    for (qsizetype i = 0; i < people.size(); ++i) {
        for (qsizetype j = i + 1; j < people.size(); ++j) {
            const VoiceProfile &a = *people[i];
            const VoiceProfile &b = *people[j];
            if ((a.keptApart && a.keptApart->contains(b.id)) || (b.keptApart && b.keptApart->contains(a.id)))
                continue;
            const std::optional<float> smallest =
                smallestDistance(a.embeddings, blocks[size_t(i)], b.embeddings, blocks[size_t(j)]);
            if (smallest && *smallest <= kSoundAlike)
                pairs.append({a, b, *smallest});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const SoundAlike &a, const SoundAlike &b) {
        return VoicePrint::distanceLess(a.distance, b.distance);
    });
    return pairs;
}

std::optional<VoiceProfile> VoiceProfileStore::addPerson(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || indexOf(trimmed) >= 0)
        return std::nullopt;
    VoiceProfile p;
    p.id = QUuid::createUuid();
    p.name = trimmed;
    p.model = m_family;
    p.updatedAt = m_clock->wallTime();
    m_profiles.append(p);
    sortByName();
    Q_EMIT profilesChanged();
    save();
    return p;
}

void VoiceProfileStore::rename(const QUuid &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto at =
        std::find_if(m_profiles.begin(), m_profiles.end(), [&](const VoiceProfile &p) { return p.id == id; });
    if (at == m_profiles.end())
        return;
    const qsizetype other = indexOf(trimmed, id);
    if (other < 0) {
        at->name = trimmed;
        sortByName();
        Q_EMIT profilesChanged();
        save();
        return;
    }
    const VoiceProfile renamed = *at;
    VoiceProfile &survivor = m_profiles[other];
    const bool renamedFirst = renamed.updatedAt < survivor.updatedAt;
    const VoiceProfile &earlier = renamedFirst ? renamed : survivor;
    const VoiceProfile &later = renamedFirst ? survivor : renamed;
    std::vector<VoicePrint::Print> samples;
    for (const VoiceProfile *p : {&earlier, &later})
        if (p->model == m_family)
            samples.insert(samples.end(), p->embeddings.begin(), p->embeddings.end());
    if (samples.size() > VoiceProfile::kMaxSamples)
        samples.erase(samples.begin(), samples.end() - qsizetype(VoiceProfile::kMaxSamples));
    survivor.embeddings = std::move(samples);
    survivor.model = m_family;
    survivor.updatedAt = std::max(renamed.updatedAt, survivor.updatedAt);
    if (survivor.keptApart)
        survivor.keptApart->removeAll(renamed.id);
    const QUuid survivorId = survivor.id;
    moveClip(renamed.id, survivorId);
    m_profiles.removeIf([&](const VoiceProfile &p) { return p.id == renamed.id; });
    Q_EMIT profilesChanged();
    save();
}

void VoiceProfileStore::merge(const QUuid &id, const QUuid &into)
{
    if (id == into)
        return;
    const auto target = std::find_if(m_profiles.cbegin(), m_profiles.cend(),
                                     [&](const VoiceProfile &p) { return p.id == into; });
    if (target == m_profiles.cend())
        return;
    rename(id, target->name);
}

void VoiceProfileStore::keepApart(const QUuid &id, const QUuid &other)
{
    const auto at =
        std::find_if(m_profiles.begin(), m_profiles.end(), [&](const VoiceProfile &p) { return p.id == id; });
    if (at == m_profiles.end())
        return;
    if (!at->keptApart)
        at->keptApart = QList<QUuid>();
    at->keptApart->append(other);
    Q_EMIT profilesChanged();
    save();
}

bool VoiceProfileStore::forget(const QUuid &id, QString *why)
{
    const QList<VoiceProfile> before = m_profiles;
    const QString unsavedBefore = m_unsavedReason;
    QStringList names;
    for (const VoiceProfile &p : before)
        if (p.id == id)
            names.append(p.name);
    m_profiles.removeIf([&](const VoiceProfile &p) { return p.id == id; });
    Q_EMIT profilesChanged();
    // Removing the clip needs no room: it goes whatever becomes of the prints.
    deleteClip(id);
    if (!save()) {
        // The prints are not forgotten: the file still holds them, so memory does too, and is
        // as saved (or not) as it was before.
        if (why)
            *why = m_unsavedReason;
        setProfiles(before);
        setUnsavedReason(unsavedBefore);
        return false;
    }
    removeLeftovers();
    if (!names.isEmpty())
        Q_EMIT deleted(names);
    return true;
}

bool VoiceProfileStore::forgetAll(QString *why)
{
    const QList<VoiceProfile> before = m_profiles;
    const QString unsavedBefore = m_unsavedReason;
    QStringList names;
    for (const VoiceProfile &p : before)
        names.append(p.name);
    m_profiles.clear();
    Q_EMIT profilesChanged();
    // The clips go whatever becomes of the prints: removing them needs no room.
    if (const auto folder = clipsFolder()) {
        const QFileInfo info(*folder);
        // A link is removed as a link: what it points to is not ours to delete.
        if (info.isSymLink())
            QFile::remove(*folder);
        else if (info.isDir())
            QDir(*folder).removeRecursively();
        bumpClips();
    }
    // With nobody left, a save that cannot write removes the file instead (see save()).
    if (!save()) {
        if (why)
            *why = m_unsavedReason;
        setProfiles(before);
        setUnsavedReason(unsavedBefore);
        return false;
    }
    removeLeftovers();
    if (!names.isEmpty())
        Q_EMIT deleted(names);
    return true;
}

} // namespace daloro
