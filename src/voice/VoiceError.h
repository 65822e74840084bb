#pragma once

#include <QString>

namespace daloro {

// Why a voice print could not be made. None of these reaches the user as a message today (the
// labeller falls back to the previous speaker, clip handling logs and drops the clip), but each
// carries the sentence a view would show.
class VoiceError
{
public:
    enum class Kind {
        // The audio gave no usable print: silent, too short after gating, or not a number.
        unusableEmbedding,
        // The model's constants file is not there.
        modelMissing,
        // The constants file is there but cannot be read as the model (detail says why).
        modelDamaged,
        // The constants file belongs to another model family or version.
        modelOtherFamily,
        // The embedder was shut down before the job ran.
        stopped,
    };

    static VoiceError unusableEmbedding() { return VoiceError(Kind::unusableEmbedding); }
    static VoiceError modelMissing(QString path) { return VoiceError(Kind::modelMissing, std::move(path)); }
    static VoiceError modelDamaged(QString detail)
    {
        return VoiceError(Kind::modelDamaged, std::move(detail));
    }
    static VoiceError modelOtherFamily(QString family)
    {
        return VoiceError(Kind::modelOtherFamily, std::move(family));
    }
    static VoiceError stopped() { return VoiceError(Kind::stopped); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The path, the damage or the family found, depending on the kind; empty otherwise.
    [[nodiscard]] const QString &detail() const { return m_detail; }

    // The user's sentence, in the interface language.
    [[nodiscard]] QString message() const;

    bool operator==(const VoiceError &) const = default;

private:
    explicit VoiceError(Kind kind, QString detail = {})
        : m_kind(kind)
        , m_detail(std::move(detail))
    {}

    Kind m_kind;
    QString m_detail;
};

} // namespace daloro
