/*
 * Builds a fixed list of sentences on the first call and hands out the same list afterwards. The
 * hand-written sentences come first; the rest are assembled by reading a counter as mixed-radix
 * digits, one digit for each table of sentence parts.
 */
#include "support/MeetingSentences.h"

#include <iterator>

namespace daloro::bench {

const QStringList &meetingSentences()
{
    // The initialiser of a local static runs once, even if threads make the first call together,
    // so later calls cost no building and the returned reference stays valid until static
    // destruction.
    static const QStringList kSentences = [] {
        QStringList list{
            QStringLiteral("Good morning, everyone."),
            QStringLiteral("Can you hear me now?"),
            QStringLiteral("Let's get started with the first item on the agenda."),
            QStringLiteral("Could you share your screen, please?"),
            QStringLiteral("I think we should move the deadline to next Friday."),
            QStringLiteral("The budget for the next quarter is still under review."),
            QStringLiteral("Does anyone have any questions so far?"),
            QStringLiteral("I agree with what Maria said about the design."),
            QStringLiteral("We need to talk to the customer before we decide."),
            QStringLiteral("The new release is planned for the end of the month."),
            QStringLiteral("Sorry, I was on mute."),
            QStringLiteral("Can we go back to the previous slide?"),
            QStringLiteral("The numbers look better than last year."),
            QStringLiteral("I will send the minutes after the meeting."),
            QStringLiteral("Who is going to take care of the testing?"),
            QStringLiteral("We have three open issues left."),
            QStringLiteral("Let me check with the team and get back to you."),
            QStringLiteral("That sounds like a good plan to me."),
            QStringLiteral("I am not sure that is the right approach."),
            QStringLiteral("Thank you all for joining today."),
            QStringLiteral("The server was down for two hours on Monday."),
            QStringLiteral("We should hire two more developers this year."),
            QStringLiteral("Please update the document before Wednesday."),
            QStringLiteral("Is the contract ready to be signed?"),
            QStringLiteral("Our sales grew by ten percent in March."),
        };
        // The parts go through QLatin1String below, so they must stay plain Latin-1 text. Each
        // entry has to fit grammatically with every entry of the other tables.
        const char *const who[] = {"The design team",   "Our manager",       "The client",      "Maria",
                                   "The new developer", "Everyone in sales", "The support team"};
        const char *const what[] = {"will review", "needs to approve", "has finished", "is still working on",
                                    "wants to discuss"};
        const char *const thing[] = {"the budget",      "the test plan", "the marketing report",
                                     "the first draft", "the contract",  "the product roadmap"};
        const char *const when[] = {"before Friday", "next week", "by the end of the month", "this afternoon",
                                    "tomorrow morning"};
        constexpr int kWho = int(std::size(who));
        constexpr int kWhat = int(std::size(what));
        constexpr int kThing = int(std::size(thing));
        constexpr int kWhen = int(std::size(when));
        // 7 * 5 * 6 * 5 = 1050, whose prime factors are 2, 3, 5 and 7. Changing a table's length
        // changes this, and the step 37 must still share no factor with it, or combinations could
        // repeat early.
        constexpr int kCombinations = kWho * kWhat * kThing * kWhen;
        // A step prime to the number of combinations visits each one once, the parts well mixed.
        for (int k = 0; list.size() < 200; ++k) {
            // For k = 100, 3700 % 1050 = 550, which gives who 4, what 3, thing 3 and when 2: "The
            // new developer is still working on the first draft by the end of the month."
            int n = (k * 37) % kCombinations;
            const char *w = who[n % kWho];
            n /= kWho;
            const char *v = what[n % kWhat];
            n /= kWhat;
            const char *t = thing[n % kThing];
            n /= kThing;
            // After the three divisions n is at most 1049 / 7 / 5 / 6 = 4, so it indexes the five
            // entries of when without another remainder.
            list.append(
                QStringLiteral("%1 %2 %3 %4.")
                    .arg(QLatin1String(w), QLatin1String(v), QLatin1String(t), QLatin1String(when[n])));
        }
        return list;
    }();
    return kSentences;
}

} // namespace daloro::bench
