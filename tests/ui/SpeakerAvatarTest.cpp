/*
 * Checks the monogram that stands for a speaker, first as a string and then in the drawn QML
 * avatar. The string tests call SpeakerMonogram::of() with sample names, under the source language
 * and with a translator installed, because a number is taken only from a name that fits the
 * translated "Speaker %1" pattern. The avatar test creates one SpeakerAvatar per row of flags from
 * a single component and reads text, fill, ring and opacity back from the item tree.
 */
#include "ViewTestSupport.h"
#include "ui/SpeakerMonogram.h"

#include <QCoreApplication>
#include <QTranslator>

using namespace daloro;
using namespace daloro::test;

namespace {

// An interface language that calls an unnamed speaker "Sprecher N".
class GermanSpeakers : public QTranslator
{
public:
    // A QTranslator with no catalogue loaded counts as empty, and Qt announces no language change
    // when an empty one is installed.
    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "daloro::TranscriptStore") == 0 && qstrcmp(source, "Speaker %1") == 0)
            return QStringLiteral("Sprecher %1");
        // A null string makes Qt ask the next translator and at last fall back to the source text,
        // so no other wording changes.
        return {};
    }
};

} // namespace

TEST(SpeakerMonogramTest, NumbersOfUnnamedSpeakersElseTheFirstCharacterUpperCased)
{
    const struct
    {
        // The match with the pattern is exact: a second space or a lower-case first letter makes
        // the name an ordinary one, so both give "S". A bare "3" gives "3" as its first character.
        QString name;
        QString monogram;
    } cases[] = {
        // The localised unnamed name gives all of its number, leading zeros kept.
        {QStringLiteral("Speaker 12"), QStringLiteral("12")},
        {QStringLiteral("Speaker 007"), QStringLiteral("007")},
        // Anything else that ends in digits is a name.
        {QStringLiteral("Room 3"), QStringLiteral("R")},
        {QStringLiteral("3"), QStringLiteral("3")},
        {QStringLiteral("Speaker  5"), QStringLiteral("S")},
        {QStringLiteral("speaker 5"), QStringLiteral("S")},
        // Digits that are not ASCII are not a number here.
        {QStringLiteral("Speaker \u0661\u0662"), QStringLiteral("S")},
        // The first user-perceived character, upper-cased with the full mapping.
        {QStringLiteral("anna"), QStringLiteral("A")},
        {QStringLiteral("\u00E9mile"), QStringLiteral("\u00C9")},
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
        {QStringLiteral("\u00DFen"), QStringLiteral("SS")},
        {QStringLiteral("\u7530\u4E2D"), QStringLiteral("\u7530")},
        {QStringLiteral("\U0001F469\u200D\U0001F4BB Dev"), QStringLiteral("\U0001F469\u200D\U0001F4BB")},
        {QString(), QStringLiteral("?")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeakerMonogram::of(c.name), c.monogram) << c.name.toStdString();
}

TEST(SpeakerMonogramTest, FollowsTheInterfaceLanguage)
{
    GermanSpeakers german;
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(SpeakerMonogram::of(u"Sprecher 4"), QStringLiteral("4"));
    EXPECT_EQ(SpeakerMonogram::of(u"Speaker 4"), QStringLiteral("S"));
    // Taken out before the last check, which needs the source wording back; left in, "Speaker 4"
    // would still give "S".
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(SpeakerMonogram::of(u"Speaker 4"), QStringLiteral("4"));
}

TEST(SpeakerAvatarTest, DrawsTheFormItsFlagsSelect)
{
    ViewHarness views;
    const auto component =
        moduleComponent(views.engine, QStringLiteral("Daloro.Kit"), QStringLiteral("SpeakerAvatar"));
    const QColor speaker = QColor::fromRgb(0x1F77C2);
    const struct
    {
        bool unknown, guessed, uncertain;
        QString glyph;
        bool fill;
        // Compared only where fill is true, as ringColour is only where ring is; the other rows
        // hold fillers.
        double fillAlpha;
        bool ring;
        QColor ringColour;
        double opacity;
    } cases[] = {
        {false, false, false, QStringLiteral("A"), true, 0.14, false, {}, 1.0},
        {false, true, false, QStringLiteral("A"), true, 0.08, true, speaker, 1.0},
        {false, false, true, QStringLiteral("A"), true, 0.14, false, {}, 0.6},
        // Unknown wins over guessed: no fill, a "?" and the ring in the secondary text colour.
        {true, true, false, QStringLiteral("?"), false, 0, true, views.appearance.secondaryText(), 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.glyph.toStdString() + (c.guessed ? " guessed" : "") +
                     (c.uncertain ? " uncertain" : ""));
        std::unique_ptr<QObject> made(
            component->createWithInitialProperties({{QStringLiteral("name"), QStringLiteral("anna")},
                                                    {QStringLiteral("speakerColor"), speaker},
                                                    {QStringLiteral("unknown"), c.unknown},
                                                    {QStringLiteral("guessed"), c.guessed},
                                                    {QStringLiteral("uncertain"), c.uncertain}}));
        auto *avatar = qobject_cast<QQuickItem *>(made.get());
        ASSERT_TRUE(avatar) << component->errorString().toStdString();
        QList<QQuickItem *> found;
        collect(avatar, QStringLiteral("avatarMonogram"), found);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first()->property("text").toString(), c.glyph);
        EXPECT_DOUBLE_EQ(avatar->opacity(), c.opacity);
        const auto children = avatar->childItems();
        // The fill is looked up by position, not by object name, so it must stay the avatar's
        // first child.
        QQuickItem *fill = children.first();
        EXPECT_EQ(fill->isVisible(), c.fill);
        if (c.fill) {
            // The tolerance lets alpha be rounded in storage yet still tells 0.08 from 0.14.
            EXPECT_NEAR(fill->property("color").value<QColor>().alphaF(), c.fillAlpha, 0.01);
        }
        found.clear();
        collect(avatar, QStringLiteral("avatarRing"), found);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first()->isVisible(), c.ring);
        if (c.ring) {
            // rgb() leaves the alpha out, so a see-through ring of the right colour passes too.
            EXPECT_EQ(found.first()->property("color").value<QColor>().rgb(), c.ringColour.rgb());
        }
    }
}
