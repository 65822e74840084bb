/*
 * Supplies the message texts for a time-limited call that failed.
 */
#include "assistant/TimeLimit.h"

#include <QCoreApplication>

namespace daloro {

QString message(RefinerError error)
{
    switch (error) {
    case RefinerError::timedOut:
        break;
    }
    return QCoreApplication::translate("RefinerError", "The request timed out.");
}

QString AssistantCallError::message() const
{
    if (const auto *backend = backendError())
        return backend->message();
    // The variant has two alternatives, so without a backend error it holds the RefinerError.
    return daloro::message(std::get<RefinerError>(m_error));
}

} // namespace daloro
