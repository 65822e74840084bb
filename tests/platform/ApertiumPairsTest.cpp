#include "platform/ApertiumPairs.h"
#include "platform/ApertiumEngine.h"
#include "platform/ApertiumModePipeline.h"
#include "platform/ApertiumPipeline.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace daloro;
using daloro::test::runTask;

namespace {

using L = MeetingLanguage;
using S = TranslationPackStatus;

// Records what it was asked to install and answers as told.
class FakeInstaller final : public PackageInstaller
{
public:
    QCoro::Task<Result<void, TranslationPackError>> install(QString package) override
    {
        asked.append(package);
        co_return Result<void, TranslationPackError>();
    }
    QStringList asked;
};

} // namespace

// Every direction of the nine languages: the four Apertium pairs give their two directions each,
// with the package and mode of the pair; everything else, the default Japanese → English and every
// pair with Japanese, Chinese, Korean or German among them, has no pack, and nothing is chained
// through Spanish.
TEST(ApertiumPairs, OnlyTheFourDirectPairsHavePacks)
{
    const struct
    {
        L source, target;
        const char *package, *mode;
    } packs[] = {
        {L::english, L::spanish, "apertium-eng-spa", "eng-spa"},
        {L::spanish, L::english, "apertium-eng-spa", "spa-eng"},
        {L::spanish, L::french, "apertium-fr-es", "es-fr"},
        {L::french, L::spanish, "apertium-fr-es", "fr-es"},
        {L::spanish, L::portuguese, "apertium-es-pt", "es-pt_BR"},
        {L::portuguese, L::spanish, "apertium-es-pt", "pt-es"},
        {L::spanish, L::italian, "apertium-spa-ita", "spa-ita"},
        {L::italian, L::spanish, "apertium-spa-ita", "ita-spa"},
    };
    int withPack = 0;
    for (const L source : allMeetingLanguages()) {
        for (const L target : allMeetingLanguages()) {
            const auto pack = apertiumPack(source, target);
            const auto expected = std::find_if(std::begin(packs), std::end(packs), [&](const auto &p) {
                return p.source == source && p.target == target;
            });
            SCOPED_TRACE(qPrintable(toString(source) + u'-' + toString(target)));
            if (expected == std::end(packs)) {
                EXPECT_EQ(pack, std::nullopt);
                continue;
            }
            ++withPack;
            ASSERT_TRUE(pack.has_value());
            EXPECT_EQ(pack->package, QLatin1String(expected->package));
            EXPECT_EQ(pack->mode, QLatin1String(expected->mode));
        }
    }
    EXPECT_EQ(withPack, 8);
}

TEST(ApertiumPairs, StatusComesFromTheListedModes)
{
    const QStringList listed = parseApertiumModeList("  eng-spa\n  spa-eng\n  spa-eng_US\n  es-pt\n\n");
    EXPECT_EQ(listed, (QStringList{"eng-spa", "spa-eng", "spa-eng_US", "es-pt"}));

    const struct
    {
        L source, target;
        S status;
    } cases[] = {
        {L::english, L::spanish, S::installed},
        {L::spanish, L::english, S::installed},
        // A known pair whose mode is not listed; the European Portuguese mode does not count for
        // our Brazilian Portuguese.
        {L::spanish, L::french, S::supported},
        {L::spanish, L::portuguese, S::supported},
        {L::italian, L::spanish, S::supported},
        {L::japanese, L::english, S::unsupported},
        {L::english, L::german, S::unsupported},
        {L::chinese, L::spanish, S::unsupported},
        {L::english, L::french, S::unsupported},
        {L::english, L::english, S::unsupported},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(toString(c.source) + u'-' + toString(c.target)));
        EXPECT_EQ(apertiumPackStatus(c.source, c.target, listed), c.status);
    }
    EXPECT_EQ(apertiumPackStatus(L::english, L::spanish, {}), S::supported);
}

// A mode line is read as the shell would read it for what modes use, with the wrapper's two
// parameters; whatever else a shell would act on makes the line unreadable.
TEST(ApertiumModePipeline, ReadsModeLinesLikeTheShellAndRefusesTheRest)
{
    const QStringList parameters{QStringLiteral("-n"), QString()};
    const auto real = parseModePipeline(
        u"lt-proc -z '/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin' | apertium-tagger -z -g $2 "
        u"'/usr/share/x/eng-spa.prob' | lt-proc -z $1 '/usr/share/x/eng-spa.autogen.bin'\n",
        parameters);
    ASSERT_TRUE(real.has_value());
    EXPECT_EQ(*real, (QList<QStringList>{
                         {"lt-proc", "-z", "/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin"},
                         {"apertium-tagger", "-z", "-g", "/usr/share/x/eng-spa.prob"},
                         {"lt-proc", "-z", "-n", "/usr/share/x/eng-spa.autogen.bin"},
                     }));

    const struct
    {
        const char16_t *line;
        QList<QStringList> stages;
    } readable[] = {
        {u"a 'b c'|d", {{"a", "b c"}, {"d"}}},
        {u"a \"$2\" \"x$1y\" '$1'", {{"a", "", "x-ny", "$1"}}},
        {u"a b\\ c \"q\\\"uote\"", {{"a", "b c", "q\"uote"}}},
        {u"  a  ''  ", {{"a", ""}}},
    };
    for (const auto &c : readable) {
        SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
        EXPECT_EQ(parseModePipeline(c.line, parameters), std::optional(c.stages));
    }

    for (const char16_t *line : {u"", u"a |", u"| a", u"a || b", u"a; rm -rf x", u"a && b", u"a > /tmp/x",
                                 u"a < /etc/passwd", u"a $(id)", u"a `id`", u"a $HOME", u"a 'open",
                                 u"a \"open", u"a \"`id`\"", u"a *", u"a # comment", u"a \\"}) {
        SCOPED_TRACE(QString::fromUtf16(line).toStdString());
        EXPECT_EQ(parseModePipeline(line, parameters), std::nullopt);
    }
}

TEST(ApertiumPipeline, EscapesEveryStreamCharacterAndReadsEscapesBack)
{
    const QString text = QStringLiteral("a^b$c[d]e{f}g<h>i/j\\k@l*m#n o");
    const QString escaped = ApertiumPipeline::escape(text);
    EXPECT_EQ(escaped, QStringLiteral("a\\^b\\$c\\[d\\]e\\{f\\}g\\<h\\>i\\/j\\\\k\\@l\\*m\\#n o"));
    EXPECT_EQ(ApertiumPipeline::unescape(escaped), text);
    EXPECT_EQ(ApertiumPipeline::escape(QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
              QStringLiteral("a b"));
    EXPECT_EQ(ApertiumPipeline::unescape(QStringLiteral("caf\u00e9 \\")), QStringLiteral("caf\u00e9 "));
}

// Installing a pack installs the package of its pair; a pair without a pack asks nothing.
TEST(ApertiumEngine, InstallsThePackageOfThePair)
{
    auto installer = std::make_shared<FakeInstaller>();
    ApertiumEngine engine(std::make_shared<SystemClock>(), installer);
    EXPECT_TRUE(runTask(engine.installPack(L::portuguese, L::spanish)).value().ok());
    EXPECT_TRUE(runTask(engine.installPack(L::english, L::spanish)).value().ok());
    const auto refused = runTask(engine.installPack(L::japanese, L::english));
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().kind(), TranslationPackError::Kind::unsupportedPair);
    EXPECT_EQ(installer->asked, (QStringList{"apertium-es-pt", "apertium-eng-spa"}));
}

// The package the views name is the one installing would ask for, in either direction.
TEST(ApertiumEngine, NamesThePackageOfThePair)
{
    const ApertiumEngine engine(std::make_shared<SystemClock>(), std::make_shared<FakeInstaller>());
    EXPECT_EQ(engine.packageName(L::english, L::spanish), QStringLiteral("apertium-eng-spa"));
    EXPECT_EQ(engine.packageName(L::spanish, L::english), QStringLiteral("apertium-eng-spa"));
    EXPECT_EQ(engine.packageName(L::spanish, L::french), QStringLiteral("apertium-fr-es"));
    EXPECT_EQ(engine.packageName(L::japanese, L::english), std::nullopt);
}

// The status as the installed Apertium reports it (scripts/bootstrap installs apertium-eng-spa);
// with no Apertium at all, a known pair is still one that installing its package makes work.
TEST(ApertiumEngine, ChecksStatusAgainstTheInstalledModes)
{
    ApertiumEngine engine(std::make_shared<SystemClock>(), std::make_shared<FakeInstaller>());
    EXPECT_EQ(runTask(engine.packStatus(L::english, L::spanish)), S::installed);
    EXPECT_EQ(runTask(engine.packStatus(L::spanish, L::english)), S::installed);
    EXPECT_EQ(runTask(engine.packStatus(L::japanese, L::english)), S::unsupported);

    ApertiumEngine::Options missing;
    missing.apertium = QStringLiteral("/nonexistent/apertium");
    missing.dataDir = QStringLiteral("/nonexistent");
    ApertiumEngine without(std::make_shared<SystemClock>(), std::make_shared<FakeInstaller>(), missing);
    EXPECT_EQ(runTask(without.packStatus(L::english, L::spanish)), S::supported);
    EXPECT_EQ(runTask(without.packStatus(L::korean, L::english)), S::unsupported);
    EXPECT_EQ(without.makeSession(L::english, L::spanish, {}), nullptr);
}
