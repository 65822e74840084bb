#pragma once

#include "core/TextFold.h"
#include "transcript/Segment.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace daloro {

// What the line content view draws for one finished line, as plain values: the shown texts, the
// state of the enhanced translation, the search hits and whether it fits on one row. Built from a
// Segment alone, so the live transcript and a saved meeting's page show a line the same way.
struct LineView
{
    enum class Status { none, refining, failed };

    // The translation as shown: the enhanced one, else the instant one, else "…".
    QString translation;
    QString original;
    QString note;
    // "Asked you" / "Mentioned you", or empty.
    QString alertLabel;
    bool toUser = false;
    bool bookmarked = false;
    bool compact = false;
    Status status = Status::none;
    // The status pill's tooltip.
    QString statusHelp;
    QList<TextFold::Hit> translationHits;
    QList<TextFold::Hit> originalHits;

    // `needle`: the search (already trimmed by the caller); none or empty marks nothing.
    [[nodiscard]] static LineView of(const Segment &segment, const TextFold *needle = nullptr);

    // One row for a short line without extras: no note, no badge, a translation of at most 3
    // words (pieces between any Unicode white space) and a recognised text of at most 12
    // user-perceived characters.
    [[nodiscard]] static bool isCompact(QStringView translation, QStringView original, bool hasNote,
                                        bool hasAlert);
    [[nodiscard]] static qsizetype wordCount(QStringView text);

    // What "Copy the line" puts on the clipboard: the translation (empty when there is none), a
    // line feed, the recognised text.
    [[nodiscard]] static QString copyText(const Segment &segment);

    // Hits as QML reads them: a list of [start, length] pairs.
    [[nodiscard]] static QVariantList toVariant(const QList<TextFold::Hit> &hits);
};

} // namespace daloro
