/*
 * Checks that equality notices a change in the fields of glossary entries and translation
 * contexts. Both tests start from one filled value, copy it, alter one thing in the copy and
 * expect a difference. An untouched copy must stay equal.
 */
#include "assistant/TranslationContext.h"

#include <QSet>
#include <gtest/gtest.h>

#include <functional>

using namespace daloro;

TEST(GlossaryEntry, NewEntriesGetTheirOwnIdAndEveryFieldCounts)
{
    const GlossaryEntry a{QUuid::createUuid(), QStringLiteral("田中"), QStringLiteral("Tanaka")};
    // Two default-constructed entries must differ, so the id has to be made anew for each object.
    EXPECT_NE(GlossaryEntry().id, GlossaryEntry().id);
    EXPECT_FALSE(GlossaryEntry().id.isNull());

    GlossaryEntry otherId = a;
    otherId.id = QUuid::createUuid();
    GlossaryEntry otherTerm = a;
    otherTerm.term = QStringLiteral("たなか");
    GlossaryEntry otherTranslation = a;
    otherTranslation.translation = QStringLiteral("Mr Tanaka");
    for (const GlossaryEntry &other : {otherId, otherTerm, otherTranslation}) {
        EXPECT_NE(other, a);
        // Unequal values may legally share a hash, so this asks more than QSet needs: it shows
        // that each field feeds the hash.
        EXPECT_NE(qHash(other, 1), qHash(a, 1));
    }
    EXPECT_EQ(qHash(GlossaryEntry(a), 1), qHash(a, 1));
    // Five entries with a given twice make 4. The extra parentheses stop the macro from splitting
    // its arguments at the commas in the braces.
    EXPECT_EQ((QSet<GlossaryEntry>{a, a, otherId, otherTerm, otherTranslation}).size(), 4);
}

TEST(TranslationContext, EveryFieldCounts)
{
    TranslationContext base;
    base.source = MeetingLanguage::japanese;
    base.target = MeetingLanguage::english;
    // The lists must not be empty, since the changes below index element 0 and swap two user
    // names.
    base.recent = {ContextPair{QStringLiteral("Ana"), QStringLiteral("はい"), QStringLiteral("Yes")}};
    base.glossary = {GlossaryEntry{QUuid::createUuid(), QStringLiteral("田中"), QStringLiteral("Tanaka")}};
    base.meetingNotes = QStringLiteral("Quarterly review");
    base.userNames = {QStringLiteral("Ken"), QStringLiteral("ケン")};
    base.explainSubtext = true;

    const std::pair<const char *, std::function<void(TranslationContext &)>> changes[] = {
        {"source", [](TranslationContext &c) { c.source = MeetingLanguage::korean; }},
        {"target", [](TranslationContext &c) { c.target = MeetingLanguage::german; }},
        {"recent translation", [](TranslationContext &c) { c.recent[0].translation.clear(); }},
        {"recent order", [](TranslationContext &c) { c.recent.prepend(ContextPair{}); }},
        {"glossary id", [](TranslationContext &c) { c.glossary[0].id = QUuid::createUuid(); }},
        {"meeting notes", [](TranslationContext &c) { c.meetingNotes.clear(); }},
        {"user names order", [](TranslationContext &c) { c.userNames.swapItemsAt(0, 1); }},
        {"nuance notes", [](TranslationContext &c) { c.explainSubtext = false; }},
    };
    for (const auto &[name, change] : changes) {
        // A fresh copy for each case keeps one change from hiding behind an earlier one.
        TranslationContext other = base;
        change(other);
        EXPECT_NE(other, base) << name;
    }
    EXPECT_EQ(TranslationContext(base), base);
}
