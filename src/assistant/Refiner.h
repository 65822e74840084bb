#pragma once

#include "assistant/TimeLimit.h"
#include "assistant/TranslationContext.h"
#include "assistant/TranslationProvider.h"
#include "transcript/RefinedTranslation.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace daloro {

// Gives one finished line its enhanced translation within a time limit. A plain value made for
// each line: the provider, the clock and the limit are copied into the call.
struct Refiner
{
    std::shared_ptr<const TranslationProvider> provider;
    std::shared_ptr<const Clock> clock;
    Clock::Duration timeout = std::chrono::seconds(10);

    [[nodiscard]] QCoro::Task<Result<RefinedTranslation, AssistantCallError>>
    refine(QString text, QString speaker, TranslationContext context) const;
};

} // namespace daloro
