#pragma once

#include <QString>
#include <QStringList>

namespace daloro::test {

// Collects every message logged while it lives (from any thread), passing each on to the handler
// that was installed before it.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] bool contains(const QString &text) const;
};

} // namespace daloro::test
