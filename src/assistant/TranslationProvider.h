#pragma once

#include "assistant/TranslationContext.h"
#include "backend/BackendError.h"
#include "core/Result.h"
#include "transcript/RefinedTranslation.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace daloro {

// Gives the enhanced translation of one finished line; the refiner races it against a time limit.
//
// Threads: main thread. Implementations are immutable values that callers copy into their tasks.
class TranslationProvider
{
public:
    virtual ~TranslationProvider() = default;

    [[nodiscard]] virtual QCoro::Task<Result<RefinedTranslation, BackendError>>
    translate(QString text, QString speaker, TranslationContext context) const = 0;
};

} // namespace daloro
