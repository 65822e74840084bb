#pragma once

#include "core/MeetingLanguage.h"
#include "session/TranslationPackStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace daloro {

// Where Apertium keeps the translation of one direction: the Debian package that installs it and
// the mode (the pipeline description) that translates it.
struct ApertiumPack
{
    QString package;
    QString mode;

    bool operator==(const ApertiumPack &) const = default;
};

// The pack of a direction, or nothing for a direction Apertium cannot translate here. Only
// direct pairs are used: a direction without its own pair (Japanese, Chinese, Korean and German
// have none) is not chained through a third language.
[[nodiscard]] std::optional<ApertiumPack> apertiumPack(MeetingLanguage source, MeetingLanguage target);

// A short everyday sentence in `source`, which a new pipeline translates once before its first
// real text so that the words and rules a meeting's lines meet are loaded already; empty for a
// language no pack translates from.
[[nodiscard]] QString apertiumWarmUpText(MeetingLanguage source);

// The modes of the listing that `apertium -l` prints: one per line, indented.
[[nodiscard]] QStringList parseApertiumModeList(const QByteArray &listing);

// Installed when the direction's mode is listed, supported when the direction has a pack that is
// not installed, unsupported otherwise.
[[nodiscard]] TranslationPackStatus apertiumPackStatus(MeetingLanguage source, MeetingLanguage target,
                                                       const QStringList &listedModes);

} // namespace daloro
