#include "session/SpeakerCorrection.h"

#include <QSet>

#include <algorithm>

namespace daloro {

namespace {

using Print = VoicePrint::Print;

// `from` less `minus`, counting repeated prints: each print of `minus` cancels one equal print.
std::vector<Print> difference(const std::vector<Print> &from, const std::vector<Print> &minus)
{
    std::vector<Print> pool = minus;
    std::vector<Print> rest;
    for (const Print &print : from) {
        const auto found = std::find(pool.begin(), pool.end(), print);
        if (found != pool.end())
            pool.erase(found);
        else
            rest.push_back(print);
    }
    return rest;
}

} // namespace

QList<VoiceProfile> SpeakerCorrection::revertedProfiles(const QList<VoiceProfile> &current) const
{
    QHash<QUuid, const VoiceProfile *> before;
    QHash<QUuid, const VoiceProfile *> after;
    for (const VoiceProfile &p : undo.profiles)
        before.insert(p.id, &p);
    for (const VoiceProfile &p : profilesAfter)
        after.insert(p.id, &p);

    QList<VoiceProfile> result;
    QSet<QUuid> present;
    for (VoiceProfile p : current) {
        present.insert(p.id);
        const VoiceProfile *was = before.value(p.id);
        const VoiceProfile *became = after.value(p.id);
        if (!became || (was && *was == *became)) {
            // Not touched by the correction (or added since).
            result.append(std::move(p));
            continue;
        }
        if (was && p == *became) {
            // Nothing changed since: exactly as it was.
            result.append(*was);
            continue;
        }
        const std::vector<Print> added =
            difference(became->embeddings, was ? was->embeddings : std::vector<Print>());
        // The newest equal sample is the one the correction appended.
        for (const Print &print : added) {
            const auto found = std::find(p.embeddings.rbegin(), p.embeddings.rend(), print);
            if (found != p.embeddings.rend())
                p.embeddings.erase(std::next(found).base());
        }
        if (!was) {
            // Created by the correction: it stays only for what it was given since.
            if (!p.embeddings.empty())
                result.append(std::move(p));
            continue;
        }
        if (p.model == was->model) {
            std::vector<Print> back;
            for (const Print &print : difference(was->embeddings, became->embeddings))
                if (std::find(p.embeddings.begin(), p.embeddings.end(), print) == p.embeddings.end())
                    back.push_back(print);
            // They were older than anything added since.
            p.embeddings.insert(p.embeddings.begin(), back.begin(), back.end());
            if (p.embeddings.size() > VoiceProfile::kMaxSamples)
                p.embeddings.erase(p.embeddings.begin(),
                                   p.embeddings.end() - qsizetype(VoiceProfile::kMaxSamples));
        }
        result.append(std::move(p));
    }
    // Removed by the correction itself (and so never seen by the user since): they come back.
    for (const VoiceProfile &p : undo.profiles)
        if (!after.contains(p.id) && !present.contains(p.id))
            result.append(p);
    return result;
}

} // namespace daloro
