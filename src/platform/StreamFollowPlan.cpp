/*
 * Compares the server's list with what is followed now and returns the difference. make() first
 * collects the wanted streams, then fills either the tap's fields or those for separate records,
 * never both. Maps and sets iterate by key, so the resulting lists come out in index order
 * whatever order the server listed the streams in.
 */
#include "platform/StreamFollowPlan.h"

#include <pulse/def.h>

#include <ranges>

namespace daloro {

namespace {

// The streams of `indexes` that are not wanted, in their order.
std::vector<quint32> notWanted(const auto &indexes, const std::map<quint32, PulseSinkInputInfo> &wanted)
{
    std::vector<quint32> left;
    for (const quint32 index : indexes) {
        if (!wanted.contains(index))
            left.push_back(index);
    }
    return left;
}

} // namespace

StreamFollowPlan StreamFollowPlan::make(const std::vector<PulseSinkInputInfo> &inputs, quint32 sink,
                                        const std::function<bool(quint32 client)> &isOwn, const Followed &now)
{
    StreamFollowPlan plan;
    for (const auto &input : inputs) {
        if (isOwn(input.client))
            continue;
        if (input.sink == sink)
            plan.wanted.emplace(input.index, input);
        else if (input.sink == PA_INVALID_INDEX)
            plan.lookAgainSoon = true;
    }

    if (now.throughTap) {
        plan.unfollow = notWanted(std::views::keys(now.tapped), plan.wanted);
        for (const auto &[index, input] : plan.wanted) {
            if (!now.tapped.contains(index))
                plan.follow.push_back(input);
            // Entered for streams already linked too, so a changed pause state reaches the caller.
            plan.tapped.emplace(index, input.corked);
        }
        return plan;
    }

    plan.leaving = notWanted(std::views::keys(now.records), plan.wanted);
    plan.forgottenFailures = notWanted(std::views::keys(now.failures), plan.wanted);
    plan.lostSeamsToClose = notWanted(now.lost, plan.wanted);
    for (const auto &[index, input] : plan.wanted) {
        const auto recorded = now.records.find(index);
        // The mapped bool means the record was lost. With 4, 7 and 9 wanted and records 4
        // (intact), 7 (lost) and 8, stream 4 is kept, 7 reopened, 9 opened, and 8 is in leaving.
        const Step step = recorded == now.records.end() ? Step::open
                          : recorded->second            ? Step::reopen
                                                        : Step::keep;
        plan.streams.push_back({.input = input, .step = step, .waitedFor = !input.corked});
    }
    return plan;
}

} // namespace daloro
