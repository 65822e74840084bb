#pragma once

#include "assistant/TranslationContext.h"
#include "backend/BackendError.h"
#include "core/Cancellation.h"
#include "core/Result.h"
#include "transcript/RefinedTranslation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace daloro {

// Gives the enhanced translation of one finished line. The refiner races it against a time limit
// and cancels it through `cancel` when the limit wins (the result is then discarded).
//
// Threads: main thread. Implementations are immutable values that callers copy into their tasks.
class TranslationProvider
{
public:
    virtual ~TranslationProvider() = default;

    [[nodiscard]] virtual QCoro::Task<Result<RefinedTranslation, BackendError>>
    translate(QString text, QString speaker, TranslationContext context,
              std::shared_ptr<Cancellation> cancel) const = 0;
};

} // namespace daloro
