#pragma once

#include "core/EnumText.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QString>

#include <array>

namespace daloro {

// Where a listening session stands. `preparing` carries the step under way; the step means
// nothing in the other kinds and takes no part in their comparison.
struct SessionState
{
    enum class Kind { preparing, idle, listening, paused, stopping };
    enum class Step { connecting, requestingMicrophone, startingRecognition, pausing, reconnecting };

    // The steps' text forms, as the state log writes them.
    friend constexpr std::array<EnumText<Step>, 5> enumTexts(Step)
    {
        return {{{Step::connecting, u"connecting"},
                 {Step::requestingMicrophone, u"requestingMicrophone"},
                 {Step::startingRecognition, u"startingRecognition"},
                 {Step::pausing, u"pausing"},
                 {Step::reconnecting, u"reconnecting"}}};
    }

    Kind kind = Kind::idle;
    Step step = Step::connecting;

    static constexpr SessionState idle() { return {Kind::idle, Step::connecting}; }
    static constexpr SessionState listening() { return {Kind::listening, Step::connecting}; }
    static constexpr SessionState paused() { return {Kind::paused, Step::connecting}; }
    static constexpr SessionState stopping() { return {Kind::stopping, Step::connecting}; }
    static constexpr SessionState preparing(Step step) { return {Kind::preparing, step}; }

    [[nodiscard]] constexpr bool is(Kind k) const { return kind == k; }
    // A meeting is under way: listening or paused.
    [[nodiscard]] constexpr bool isRunning() const { return kind == Kind::listening || kind == Kind::paused; }

    friend constexpr bool operator==(const SessionState &a, const SessionState &b)
    {
        return a.kind == b.kind && (a.kind != Kind::preparing || a.step == b.step);
    }

    // "listening", "preparing(connecting)": the form the state log writes.
    [[nodiscard]] QString text() const;

    // The user's status text of a step ("Connecting…").
    [[nodiscard]] static QString statusText(Step step);
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::SessionState)
