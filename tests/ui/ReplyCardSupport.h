#pragma once

#include "ViewTestSupport.h"
#include "assistant/SpeechPlayer.h"

#include <QFont>
#include <QJSValue>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <string>

namespace daloro::test {

// The texts of a list a view holds (a JavaScript array, or a list from C++).
inline QStringList listTexts(QVariant list)
{
    if (list.metaType() == QMetaType::fromType<QJSValue>())
        list = list.value<QJSValue>().toVariant();
    return list.toStringList();
}

// Speech output that speaks until it is stopped, as a long reply would.
class EndlessSpeech final : public SpeechPlayer
{
public:
    void speak(const QString &, MeetingLanguage, std::function<void()>) override {}
    void stop() override {}
};

// A composed reply in Chinese, as the backend's compose service gives it: each tone with its reading
// (pinyin) and its meaning.
inline QJsonObject chineseComposedReply()
{
    const auto tone = [](const char *text, const char *reading) {
        return QJsonObject{{QStringLiteral("text"), QString::fromUtf8(text)},
                           {QStringLiteral("romanization"), QString::fromUtf8(reading)},
                           {QStringLiteral("meaning"), QStringLiteral("Friday works for me.")}};
    };
    return QJsonObject{
        {QStringLiteral("casual"), tone("周五可以。", "Zhōuwǔ kěyǐ.")},
        {QStringLiteral("polite"), tone("周五对我来说可以。", "Zhōuwǔ duì wǒ lái shuō kěyǐ.")},
        {QStringLiteral("formal"), tone("周五对我而言是可以的。", "Zhōuwǔ duì wǒ ér yán shì kěyǐ de.")},
    };
}

// What the reply card of `window` shows, read from its items, one thing a line, for comparing one
// moment of the card with another: its ready content (the reply, its reading and its meaning, the
// reading's row, Read Aloud and Add, the reply's font), and with `whole` also its language chip,
// its tones' labels and its height. Empty without a ready content.
inline std::string replyCardFace(QQuickWindow &window, bool whole = true)
{
    const auto named = [&](const char *name) {
        return items(window, QString::fromLatin1(name), false).value(0);
    };
    QQuickItem *text = named("replyText");
    QQuickItem *reading = named("romanizationText");
    QQuickItem *meaning = named("meaningText");
    QQuickItem *readAloud = named("readAloudButton");
    QQuickItem *add = named("addButton");
    if (!text || !reading || !meaning || !readAloud || !add)
        return {};
    const auto textOf = [](QQuickItem *item) { return item->property("text").toString(); };
    QStringList shown;
    shown << QStringLiteral("reply: ") + textOf(text) << QStringLiteral("reading: ") + textOf(reading)
          << QStringLiteral("meaning: ") + textOf(meaning)
          << QStringLiteral("reading row shown: %1").arg(named("revealRomanization")->isVisible())
          << QStringLiteral("read aloud shown: %1").arg(readAloud->isVisible())
          << QStringLiteral("read aloud: ") + textOf(readAloud) + u' ' +
                 readAloud->property("symbol").toString()
          << QStringLiteral("add: ") + textOf(add) + u' ' + add->property("symbol").toString() +
                 (add->isEnabled() ? " enabled" : " disabled")
          << QStringLiteral("font: ") + text->property("font").value<QFont>().family();
    if (whole) {
        QQuickItem *card = named("replyCard");
        shown << QStringLiteral("chip: ") + textOf(named("cardLanguageChip"))
              << QStringLiteral("tones: ") + listTexts(named("tonePicker")->property("labels")).join(u'/')
              << QStringLiteral("frame: %1, card: %2")
                     .arg(card->property("frameHeight").toDouble())
                     .arg(card->implicitHeight());
    }
    return shown.join(u'\n').toStdString() + '\n';
}

} // namespace daloro::test
