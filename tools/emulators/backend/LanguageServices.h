#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace daloro::emu {

// The backend's five language services, answered by rote so that the program has something to
// show and tests have a well-formed default: "v1/translate" tags the sentence with the target
// language ("[es] Hello"), and says the line is addressed to the listener when it names one of
// the user's names; "v1/catch-up" gives one point per line; "v1/summary" one key point per line
// (at most three) and an action item pointing at the last line; "v1/replies" two replies;
// "v1/compose" the text in three tones. `service` is the last path segment ("translate", …).
// Returns the reply's "data", or none when the body is not a JSON object (the caller answers 400).
[[nodiscard]] std::optional<QJsonValue> answerLanguageService(const QString &service, const QByteArray &body);

} // namespace daloro::emu
