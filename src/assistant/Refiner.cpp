/*
 * Turns one translation request into an operation that withTimeout can race against the limit and
 * cancel.
 */
#include "assistant/Refiner.h"

namespace daloro {

QCoro::Task<Result<RefinedTranslation, AssistantCallError>> Refiner::refine(QString text, QString speaker,
                                                                            TranslationContext context) const
{
    // Captures copies, the provider pointer included, instead of `this`, so the running request
    // does not depend on this Refiner staying alive.
    std::function<QCoro::Task<Result<RefinedTranslation, BackendError>>(std::shared_ptr<Cancellation>)>
        operation = [provider = provider, text = std::move(text), speaker = std::move(speaker),
                     context = std::move(context)](std::shared_ptr<Cancellation> cancel) {
            return provider->translate(text, speaker, context, std::move(cancel));
        };
    return withTimeout<RefinedTranslation>(clock, timeout, std::move(operation));
}

} // namespace daloro
