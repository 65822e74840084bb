#include "transcript/MeetingSearch.h"
#include "core/TextFold.h"
#include "transcript/MeetingArchive.h"

#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>

using namespace daloro;

namespace {

// Each needle against each text, as the sidebar and the search compare them; the UTF-8 path of the
// file scan must agree with the QString one.
TEST(TextFold, ContainsIgnoringCaseDiacriticsAndWidthWithoutLocale)
{
    const struct
    {
        const char16_t *needle;
        const char16_t *text;
        bool found;
    } cases[] = {
        // case
        {u"budget", u"The BUDGET review", true},
        {u"ÉTÉ", u"un été chaud", true},
        // diacritics, precomposed or combining, either side
        {u"cancion", u"Una canción", true},
        {u"canción", u"Una cancion", true},
        {u"cafe", u"cafe\u0301 con leche", true},
        {u"café", u"CAFÉ", true},
        {u"naive", u"na\u00efve", true},
        // no locale: the dotted capital I is an I with a mark
        {u"istanbul", u"İstanbul", true},
        // width: full-width Latin, half-width katakana (with its voicing mark)
        {u"abc", u"ＡＢＣの件", true},
        {u"カタカナ", u"ｶﾀｶﾅ", true},
        {u"ガイド", u"ｶﾞｲﾄﾞ", true},
        {u"会議", u"明日の会議で", true},
        // compatibility forms: ligatures and circled digits are their letters and digits
        {u"office", u"the oﬃce", true},
        {u"1", u"item ①", true},
        // not found
        {u"resumed", u"resume", false},
        {u"会議室", u"明日の会議で", false},
        {u"cafe", u"caff", false},
        // an empty needle is in every text
        {u"", u"", true},
        {u"", u"anything", true},
    };
    for (const auto &c : cases) {
        const QString needle = QString::fromUtf16(c.needle);
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE((needle + QStringLiteral(" in ") + text).toStdString());
        const TextFold fold(needle);
        EXPECT_EQ(fold.isIn(text), c.found);
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(fold.isInUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size()))), c.found);
    }
}

// The quick test over whole files must say "maybe" wherever the fold finds the needle: matches
// made of characters that fold to themselves, and matches that need folding (case, combining and
// precomposed marks, full and half width, ligatures, squared units, letters beyond the Basic
// Multilingual Plane), amid text of other scripts and accents the needle has no use for. Where
// nothing can match it says no.
TEST(TextFold, TheQuickTestOfALongTextFindsWhatTheFoldFinds)
{
    const QString filler =
        QStringLiteral(R"("original":"明日の会議で確認します","translation":"después está próxima así",)"
                       R"("speaker":"Speaker 2","toUser":false,)");
    const struct
    {
        const char16_t *needle;
        const char16_t *match;
        bool found;
    } cases[] = {
        {u"zarzamora", u"ZarzaMora", true},
        {u"zarzamora", u"zarzamóra", true},
        {u"zarzamora", u"zarzamo\u0301ra", true},
        // The needle's rarest pair ("rz") parted by a mark, or made of a letter that folds to it.
        {u"zarzamora", u"zar\u0301zamora", true},
        {u"zarzamora", u"zaŕzamora", true},
        {u"zarzamora", u"zarẑamora", true},
        {u"zarzamora", u"ｚａｒｚａｍｏｒａ", true},
        {u"zarzamora", u"\U0001D433arzamora", true},
        {u"office", u"the oﬃce", true},
        {u"50hz", u"50㎐", true},
        {u"ガイド", u"ｶﾞｲﾄﾞ", true},
        {u"確認", u"確認", true},
        {u"istanbul", u"İstanbul", true},
        {u"\U0001F600", u"\U0001F600", true},
        // ASCII needles that match letters beyond ASCII once folded: a long s is an s, the Kelvin
        // and Angstrom signs their letters, a ligature its letters.
        {u"ss", u"ſs", true},
        {u"5k", u"5\u212A", true},
        {u"angstrom", u"\u212Bngstrom", true},
        {u"fin", u"ﬁn", true},
        {u"12", u"１２", true},
        // Needles beyond ASCII that match ASCII text, or other forms of themselves.
        {u"straße", u"STRAẞE", true},
        {u"ｃａｆé", u"CAFE", true},
        {u"ｶﾞｲﾄﾞ", u"ガイド", true},
        {u"λόγος", u"ΛΟΓΟΣ", true},
        // A mark alone folds to nothing: found everywhere.
        {u"\u0301", u"x", true},
        // Hangul syllables decompose: a syllable is found inside a word.
        {u"국", u"한국어", true},
        // Emoji: a modified or joined one holds the plain one.
        {u"\U0001F44D", u"\U0001F44D\U0001F3FD", true},
        {u"\U0001F4BB", u"\U0001F469\u200D\U0001F4BB", true},
        // Nothing there: the accents of the filler fold to letters of the needle, and are looked at.
        {u"frambuesa", u"fresa", false},
        {u"zarzamora", u"zarza mora", false},
        {u"会議室", u"会議", false},
        // A dotless i has no fold to i. Case folding is letter by letter: a sharp s stays one
        // letter, neither "ss" nor "s".
        {u"istanbul", u"ıstanbul", false},
        {u"strasse", u"Straße", false},
        {u"Straße", u"STRASSE", false},
        {u"strase", u"straße", false},
        {u"\U0001F44D\U0001F3FD", u"\U0001F44D", false},
    };
    for (const auto &c : cases) {
        const QString text = filler + QString::fromUtf16(c.match) + filler;
        SCOPED_TRACE((QString::fromUtf16(c.needle) + QStringLiteral(" in ") + text).toStdString());
        const TextFold fold{QStringView(c.needle)};
        const QByteArray utf8 = text.toUtf8();
        const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
        EXPECT_EQ(fold.isInUtf8(bytes), c.found);
        EXPECT_EQ(fold.mayBeInUtf8(bytes), c.found);
    }
}

// Random texts of characters that fold in every way, with needles cut from their folds and made
// of the same characters: whatever the fold finds, the quick test finds.
TEST(TextFold, TheQuickTestNeverMissesAMatchOfRandomText)
{
    const char16_t *const pieces[] = {
        u"a", u"B",  u"e",  u"é",          u"e\u0301", u"\u0301", u"ｅ", u"Ｚ",         u"z", u"ﬃ",
        u"ﬁ", u"㎐", u"H",  u"\U0001D433", u"ガ",      u"ｶ",      u"ﾞ",  u"カ",         u"İ", u"i",
        u"ß", u"s",  u"日", u" ",          u"ñ",       u"n",      u"ⓩ",  u"\U0001F600", u"Ω", u"ω"};
    QRandomGenerator random(2026);
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += QString::fromUtf16(pieces[random.bounded(int(std::size(pieces)))]);
        return text;
    };
    for (int round = 0; round < 800; ++round) {
        const QString text = randomText(60);
        const QByteArray utf8 = text.toUtf8();
        const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
        // A needle cut from the text's own fold (always found), and one drawn at random.
        const QString folded = TextFold::fold(text);
        const qsizetype from = random.bounded(folded.size());
        const QString needles[] = {folded.mid(from, 1 + random.bounded(8)),
                                   randomText(1 + random.bounded(3))};
        for (const QString &needle : needles) {
            const TextFold fold(needle);
            if (fold.isInUtf8(bytes)) {
                SCOPED_TRACE((needle + QStringLiteral(" in ") + text).toStdString());
                ASSERT_TRUE(fold.mayBeInUtf8(bytes));
            }
        }
    }
}

// Long texts mostly of a few ASCII letters (so that the needles' pairs turn up everywhere, near
// and far from anything else) with characters that fold in every way here and there: whatever the
// fold finds, the quick test finds, wherever it stands in the text.
TEST(TextFold, TheQuickTestNeverMissesAMatchAmidMostlyAsciiText)
{
    const char16_t *const ascii[] = {u"a", u"r", u"z", u"o", u"m", u"R", u"Z", u" ", u"\"", u":"};
    const char16_t *const others[] = {u"ó", u"o\u0301", u"\u0301", u"ｚ", u"Ｒ", u"ž",         u"ř",
                                      u"ŕ", u"ﬀ",       u"㎐",     u"ガ", u"日", u"ß",         u"\U0001D433",
                                      u"ⓩ", u"ẑ",       u"\u3099", u"ﾞ",  u"á",  u"\U0001F600"};
    QRandomGenerator random(31);
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            text += random.bounded(12) == 0
                        ? QString::fromUtf16(others[random.bounded(int(std::size(others)))])
                        : QString::fromUtf16(ascii[random.bounded(int(std::size(ascii)))]);
        }
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        const QString text = randomText(50 + random.bounded(400));
        const QByteArray utf8 = text.toUtf8();
        const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
        const QString folded = TextFold::fold(text);
        const QString needles[] = {folded.mid(random.bounded(folded.size()), 2 + random.bounded(9)),
                                   randomText(2 + random.bounded(5)), randomText(2 + random.bounded(5))};
        for (const QString &needle : needles) {
            const TextFold fold(needle);
            if (fold.isInUtf8(bytes)) {
                SCOPED_TRACE((needle + QStringLiteral(" in ") + text).toStdString());
                ASSERT_TRUE(fold.mayBeInUtf8(bytes));
            }
        }
    }
}

QDateTime utc(int d)
{
    return QDateTime(QDate(2026, 10, d), QTime(9, 0), QTimeZone::utc());
}

SavedMeeting meeting(int day, std::optional<QString> title, const QString &original,
                     const QString &translation)
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.title = std::move(title);
    m.start = m.end = utc(day);
    m.sourceLanguage = MeetingLanguage::spanish;
    m.targetLanguage = MeetingLanguage::english;
    for (int i = 0; i < 40; ++i)
        m.lines.append({utc(day), AudioSource::meeting, QStringLiteral("Ana"),
                        QStringLiteral("hola %1").arg(i), QStringLiteral("hello %1").arg(i), std::nullopt,
                        false, false, std::nullopt});
    m.lines.append({utc(day), AudioSource::meeting, QStringLiteral("Ana"), original, translation,
                    std::nullopt, false, false, std::nullopt});
    return m;
}

class MeetingSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        archive = std::make_unique<MeetingArchive>(account);
        for (const SavedMeeting &m : {titled, untitled, fullWidth, other})
            archive->save(m);
        archive->load();
        search = std::make_unique<MeetingSearch>(*archive);
    }

    // Runs the query to its end; false when it did not end in time.
    bool run(const QString &query)
    {
        search->setQuery(query);
        return test::waitUntil([&] { return !search->isSearching(); });
    }

    test::TempHome home;
    QString account = home.filePath(QStringLiteral("account"));
    SavedMeeting titled =
        meeting(5, QStringLiteral("Café planning"), QStringLiteral("nada"), QStringLiteral("nothing"));
    SavedMeeting untitled =
        meeting(4, std::nullopt, QStringLiteral("el presupuesto"), QStringLiteral("the CAFÉ budget"));
    SavedMeeting fullWidth = meeting(3, QStringLiteral("Sync"), QStringLiteral("ＣＡＦＥ"), QString());
    SavedMeeting other =
        meeting(2, QStringLiteral("Retro"), QStringLiteral("otra cosa"), QStringLiteral("something else"));
    std::unique_ptr<MeetingArchive> archive;
    std::unique_ptr<MeetingSearch> search;
};

TEST_F(MeetingSearchTest, TitlesTranslationsAndOriginalsMatchInArchiveOrder)
{
    EXPECT_TRUE(run(QStringLiteral("  cafe ")));
    EXPECT_EQ(search->results(), (QList<QUuid>{titled.id, untitled.id, fullWidth.id}));
    EXPECT_FALSE(search->noMatches());

    // An untitled meeting's title is the one it is shown with.
    EXPECT_TRUE(run(QStringLiteral("untitled")));
    EXPECT_EQ(search->results(), QList<QUuid>{untitled.id});
    EXPECT_TRUE(MeetingSearch::titleMatches(*archive->header(untitled.id), TextFold(u"UNTITLED")));

    // Speakers are not searched.
    EXPECT_TRUE(run(QStringLiteral("ana")));
    EXPECT_TRUE(search->results().isEmpty());
    EXPECT_TRUE(search->noMatches());

    // No query is no search: neither searching nor "no match".
    EXPECT_TRUE(run(QStringLiteral("   ")));
    EXPECT_TRUE(search->results().isEmpty());
    EXPECT_FALSE(search->noMatches());
}

TEST_F(MeetingSearchTest, StillSearchingIsToldApartFromNoMatch)
{
    QSignalSpy searching(search.get(), &MeetingSearch::searchingChanged);
    search->setQuery(QStringLiteral("nothing like it"));
    EXPECT_TRUE(search->isSearching());
    EXPECT_FALSE(search->noMatches());
    ASSERT_TRUE(test::waitUntil([&] { return !search->isSearching(); }));
    EXPECT_TRUE(search->noMatches());
    EXPECT_GE(searching.count(), 2);
}

// A new query replaces the running scan: nothing of the old query's results arrives later.
TEST_F(MeetingSearchTest, ANewQueryCancelsTheRunningScan)
{
    QList<QList<QUuid>> seen;
    QObject::connect(search.get(), &MeetingSearch::resultsChanged, search.get(),
                     [&] { seen.append(search->results()); });
    search->setQuery(QStringLiteral("cafe"));
    EXPECT_TRUE(run(QStringLiteral("retro")));
    EXPECT_EQ(search->results(), QList<QUuid>{other.id});
    for (const QList<QUuid> &results : std::as_const(seen))
        EXPECT_FALSE(results.contains(titled.id));
}

TEST_F(MeetingSearchTest, AnAccountSwitchDropsTheSearch)
{
    ASSERT_TRUE(run(QStringLiteral("cafe")));
    search->setQuery(QStringLiteral("retro"));
    archive->setAccountFolder(home.filePath(QStringLiteral("another")));
    EXPECT_TRUE(search->query().isEmpty());
    EXPECT_TRUE(search->results().isEmpty());
    EXPECT_FALSE(search->isSearching());
    QCoreApplication::processEvents(); // late word from the dropped scan changes nothing
    EXPECT_TRUE(search->results().isEmpty());
}

// Meetings whose files do not say what the archive holds are searched as held: one whose write
// failed, and the live meeting.
TEST_F(MeetingSearchTest, MeetingsHeldInMemoryAreSearchedAsHeld)
{
    const SavedMeeting unwritten =
        meeting(6, QStringLiteral("Offline"), QStringLiteral("tostada"), QStringLiteral("toast"));
    {
        test::LogCapture log;
        test::FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        archive->save(unwritten);
    }
    SavedMeeting live = other;
    live.lines.last().translation = QStringLiteral("more toast please");
    archive->saveLive(live);
    archive->waitForWrites();
    ASSERT_TRUE(QFile::remove(QDir(*archive->directory()).filePath(SavedMeeting::fileName(live.id))));
    EXPECT_TRUE(run(QStringLiteral("toast")));
    EXPECT_EQ(search->results(), (QList<QUuid>{unwritten.id, other.id}));

    // A meeting deleted leaves the results.
    archive->remove(unwritten.id);
    EXPECT_EQ(search->results(), QList<QUuid>{other.id});
}

// Files the search's parser refuses or would read otherwise are searched as the strict decoder
// reads them, as they open: a byte-order mark and a raw tab (which it takes), and a repeated key
// (whose last occurrence counts).
TEST_F(MeetingSearchTest, FilesOnlyTheStrictDecoderReadsAreSearchedAsTheyOpen)
{
    const auto write = [&](const SavedMeeting &m, const QByteArray &bytes) {
        QFile file(QDir(*archive->directory()).filePath(SavedMeeting::fileName(m.id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const SavedMeeting marked = meeting(9, QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("toast"));
    const SavedMeeting tab = meeting(8, QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("to-ast"));
    const SavedMeeting lastCounts =
        meeting(7, QStringLiteral("C"), QStringLiteral("x"), QStringLiteral("bread"));
    const SavedMeeting firstIgnored =
        meeting(6, QStringLiteral("D"), QStringLiteral("x"), QStringLiteral("toast"));
    write(marked, "\xEF\xBB\xBF" + marked.toJson());
    write(tab, tab.toJson().replace("to-ast", "toast\tbread"));
    write(lastCounts, lastCounts.toJson().replace(R"("translation":"bread")",
                                                  R"("translation":"bread","translation":"toast")"));
    write(firstIgnored, firstIgnored.toJson().replace(R"("translation":"toast")",
                                                      R"("translation":"toast","translation":"bread")"));
    archive->load();
    for (const SavedMeeting &m : {marked, tab, lastCounts, firstIgnored})
        ASSERT_TRUE(archive->header(m.id)) << m.title->toStdString();
    EXPECT_TRUE(run(QStringLiteral("toast")));
    EXPECT_EQ(search->results(), (QList<QUuid>{marked.id, tab.id, lastCounts.id}));
}

// The archive only says that its list changed: meetings that changed (a rename, the live meeting's
// autosave) or came are tested again and move into or out of the results in their archive place.
TEST_F(MeetingSearchTest, AChangedMeetingIsTestedAgain)
{
    ASSERT_TRUE(run(QStringLiteral("toast")));
    ASSERT_TRUE(search->noMatches());
    SavedMeeting renamedOther = other;
    SavedMeeting renamedTitled = titled;
    SavedMeeting autosaved = untitled;
    const SavedMeeting newcomer = meeting(7, QStringLiteral("Toast talk"), QStringLiteral("x"), QString());
    const struct
    {
        const char *step;
        std::function<void()> change;
        QList<QUuid> results;
    } steps[] = {
        {"a rename into the query",
         [&] {
             renamedOther.title = QStringLiteral("Toast retro");
             archive->save(renamedOther);
         },
         {other.id}},
        {"the live meeting's autosave adds a matching line, before it in archive order",
         [&] {
             autosaved.lines.append(autosaved.lines.last());
             autosaved.lines.last().translation = QStringLiteral("French TOAST");
             archive->saveLive(autosaved);
             archive->waitForWrites();
         },
         {untitled.id, other.id}},
        {"a rename of a meeting that did not match, and still does not",
         [&] {
             renamedTitled.title = QStringLiteral("Coffee planning");
             archive->save(renamedTitled);
         },
         {untitled.id, other.id}},
        {"a new meeting that matches comes first",
         [&] { archive->save(newcomer); },
         {newcomer.id, untitled.id, other.id}},
        {"a rename out of the query",
         [&] {
             renamedOther.title = QStringLiteral("Retro");
             archive->save(renamedOther);
         },
         {newcomer.id, untitled.id}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        step.change();
        EXPECT_TRUE(test::waitUntil([&] { return search->results() == step.results; }))
            << search->results().size();
        EXPECT_FALSE(search->noMatches());
    }
    // Without a query nothing is tested.
    EXPECT_TRUE(run(QString()));
    archive->save(meeting(8, QStringLiteral("Toast again"), QStringLiteral("x"), QString()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(search->results().isEmpty());
}

} // namespace
