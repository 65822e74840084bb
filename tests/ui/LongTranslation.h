#pragma once

#include <QCoreApplication>
#include <QTranslator>

namespace daloro::test {

// An interface language whose every text is twice as long as the English: "Back" reads
// "Back · Back". Views laid out for English texts show here where a longer language would run past
// an edge. Placeholders and markup come twice too, so that arguments and styled texts still work.
// Installed for its lifetime; make it before the views it should reach.
class LongTranslation final : public QTranslator
{
public:
    LongTranslation() { QCoreApplication::installTranslator(this); }
    ~LongTranslation() override { QCoreApplication::removeTranslator(this); }
    LongTranslation(const LongTranslation &) = delete;
    LongTranslation &operator=(const LongTranslation &) = delete;

    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] QString translate(const char *, const char *source, const char *, int) const override
    {
        const QString text = QString::fromUtf8(source);
        return text.isEmpty() ? text : text + QStringLiteral(" · ") + text;
    }
};

} // namespace daloro::test
