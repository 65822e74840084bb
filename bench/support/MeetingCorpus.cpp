/*
 * Builds synthetic meetings from three fixed word lists and writes them as JSON files, one per
 * meeting. A meeting's number seeds its own random generator and, by remainders, picks its
 * languages, title and rare word, so its text doesn't depend on which other meetings are made. Ids
 * are the exception: they are new on each call, so callers must keep the ones returned. Live
 * segments use no generator and vary only with their arguments and id.
 */
#include "support/MeetingCorpus.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimeZone>

namespace daloro::bench {

namespace {

const QStringList &words(MeetingLanguage language)
{
    static const QStringList english =
        QStringLiteral(
            "we should check the numbers again before the release next week because the client asked "
            "about delivery dates and the budget for the second phase looks tight so let us agree on "
            "owners today and send a summary to everyone after the call")
            .split(u' ');
    static const QStringList spanish =
        QStringLiteral(
            "deberíamos revisar las cifras otra vez antes del lanzamiento de la próxima semana porque el "
            "cliente preguntó por las fechas de entrega y el presupuesto de la segunda fase está justo así "
            "que acordemos responsables hoy y enviemos un resumen a todos después de la llamada")
            .split(u' ');
    // The spaces here only mark where to split; sentence() joins Japanese words without them.
    static const QStringList japanese =
        QStringLiteral(
            "来週 の リリース 前 に もう一度 数字 を 確認 しましょう お客様 から 納期 に ついて 質問 が あり "
            "第二 フェーズ の 予算 が 厳しい ので 今日 担当者 を 決めて 通話 の 後 に 全員 に 要約 を "
            "送ります")
            .split(u' ');
    switch (language) {
    case MeetingLanguage::english:
        return english;
    case MeetingLanguage::spanish:
        return spanish;
    // Any language other than English and Spanish gets the Japanese list.
    default:
        return japanese;
    }
}

QString sentence(QRandomGenerator &random, MeetingLanguage language, int count)
{
    const QStringList &w = words(language);
    QString out;
    // A null QChar stands for no separator and is tested before each append.
    const QChar separator = language == MeetingLanguage::japanese ? QChar() : QChar(u' ');
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !separator.isNull())
            out += separator;
        out += w.at(random.bounded(qsizetype(w.size())));
    }
    return out;
}

} // namespace

int corpusMeetings()
{
    // The environment is read on the first call only, so a later change to the variable has no
    // effect; unset, non-numeric or non-positive values give 1000.
    static const int count = [] {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("DALORO_BENCH_MEETINGS", &ok);
        return ok && n > 0 ? n : 1000;
    }();
    return count;
}

const QString &rareWord()
{
    static const QString word = QStringLiteral("zarzamora");
    return word;
}

QDateTime newestStart()
{
    return QDateTime(QDate(2026, 10, 30), QTime(9, 0), QTimeZone::utc());
}

SavedMeeting corpusMeeting(int n, int lines)
{
    static constexpr MeetingLanguage kPairs[3][2] = {{MeetingLanguage::japanese, MeetingLanguage::english},
                                                     {MeetingLanguage::english, MeetingLanguage::spanish},
                                                     {MeetingLanguage::spanish, MeetingLanguage::english}};
    // Title, rare line and line texts draw from this one generator in turn, so adding, removing or
    // reordering a draw changes all the text that follows it.
    QRandomGenerator random(quint32(n + 1));
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.sourceLanguage = kPairs[n % 3][0];
    m.targetLanguage = kPairs[n % 3][1];
    // Widened before multiplying so that a large n can't overflow int. Meeting 3 starts 21600 s
    // before the newest, at 03:00, and with one-hour meetings every two hours none overlap.
    m.start = newestStart().addSecs(-qint64(n) * 7200);
    m.end = m.start.addSecs(3600);
    if (n % 4 != 0)
        m.title = sentence(random, m.targetLanguage, 3);
    // Meetings 7, 57, 107 and so on get a rare line; -1 matches no index in the loop below.
    const int rareLine = n % kRareEvery == 7 ? random.bounded(lines) : -1;
    m.lines.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        SavedMeeting::Line line;
        // 3600 ms apart, 1000 lines fill the hour: the last, i = 999, falls 3596.4 s after the
        // start.
        line.timestamp = m.start.addMSecs(qint64(i) * 3600);
        line.source = i % 5 == 4 ? AudioSource::me : AudioSource::meeting;
        line.speaker = line.source == AudioSource::me ? QStringLiteral("Me")
                                                      : QStringLiteral("Speaker %1").arg(i % 4 + 1);
        line.original =
            sentence(random, m.sourceLanguage, m.sourceLanguage == MeetingLanguage::japanese ? 9 : 8);
        line.translation = sentence(random, m.targetLanguage, 8);
        if (i == rareLine)
            line.translation += QStringLiteral(" ") + rareWord();
        line.toUser = i % 97 == 0;
        line.mentionsUser = i % 89 == 0;
        if (i % 200 == 0)
            line.bookmarked = true;
        m.lines.append(std::move(line));
    }
    return m;
}

QList<QUuid> writeCorpus(const QString &folder, int first, int count, int lines, qint64 *bytes)
{
    QDir().mkpath(folder);
    QList<QUuid> ids;
    ids.reserve(count);
    for (int n = first; n < first + count; ++n) {
        const SavedMeeting m = corpusMeeting(n, lines);
        QFile file(QDir(folder).filePath(SavedMeeting::fileName(m.id)));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the corpus");
        const QByteArray json = m.toJson();
        // Added to what the caller already holds, so the total must start from a set value and can
        // span several calls.
        if (bytes)
            *bytes += json.size();
        file.write(json);
        ids.append(m.id);
    }
    return ids;
}

Segment liveSegment(qint64 run, int i, const QDateTime &timestamp)
{
    Segment s;
    s.id = QUuid::createUuid();
    s.source = i % 5 == 4 ? AudioSource::me : AudioSource::meeting;
    // The speaker is a bare number here, unlike the "Speaker 1" form of saved lines, and stays
    // unset for the user's own segments.
    if (s.source == AudioSource::meeting)
        s.speaker = QString::number(i % 4 + 1);
    s.run = run;
    s.original = QStringLiteral("この件は来週の会議でもう一度確認しましょう、%1番").arg(i);
    s.timestamp = timestamp;
    s.refinedTranslation = QStringLiteral("Let's check this again at next week's meeting, number %1").arg(i);
    s.status = SegmentStatus::refined();
    return s;
}

} // namespace daloro::bench
