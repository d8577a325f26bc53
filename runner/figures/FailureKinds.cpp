/*
 * Sorts failures into numbered kinds, and failing passes into numbered ways, by the order they are
 * first met. WayOf turns a pass's failures into a list of places from Place and looks that list
 * up; Words puts the resulting Way into text. Both tables only grow, so a number once given keeps
 * its meaning.
 */
#include "FailureKinds.h"

#include "Lists.h"

#include <algorithm>

namespace runner {

Failure OtherKinds()
{
    return {kOtherStep, 0, "other kinds of failure"};
}

std::size_t FailureKinds::Place(const Failure& failure)
{
    const auto same = [&](const Failure& k) { return k.step == failure.step && k.text == failure.text; };
    if (const auto kind = std::find_if(kinds_.begin(), kinds_.end(), same); kind != kinds_.end())
        return static_cast<std::size_t>(kind - kinds_.begin());
    // The last place is the other kinds'.
    if (kinds_.size() + 1 >= kMostFailureKinds || same(OtherKinds()))
        return kMostFailureKinds;
    kinds_.push_back(failure);
    return kinds_.size() - 1;
}

Failure FailureKinds::KindOf(const Failure& failure)
{
    const std::size_t place = Place(failure);
    return place < kinds_.size() ? kinds_[place] : OtherKinds();
}

FailureKinds::Way FailureKinds::WayOf(const std::vector<Failure>& failures)
{
    Way way;
    std::vector<std::size_t> key;
    for (const Failure& failure : failures) {
        const std::size_t place = Place(failure);
        // Failures beyond the kinds kept apart share one place, so several of them count once
        // here. The key keeps the order met: places 0, 1 and places 1, 0 are two ways.
        if (std::find(key.begin(), key.end(), place) != key.end())
            continue;
        key.push_back(place);
        way.kinds.push_back(place < kinds_.size() ? kinds_[place] : OtherKinds());
    }
    const auto known = ways_.find(key);
    if (known != ways_.end()) {
        way.number = known->second;
    } else if (ways_.size() < kMostWays) {
        way.number = ways_.size();
        ways_.emplace(std::move(key), way.number);
    } else {
        way.number = kMostWays;
        way.kinds.clear();
    }
    // passesOfWay_ has kMostWays + 1 counters, the last for the other ways, so the index is in
    // range in each case.
    way.nth = ++passesOfWay_[way.number];
    return way;
}

std::string FailureKinds::Words(const Way& way)
{
    if (way.number == kMostWays)
        return "other ways of failing";
    std::vector<std::string> kinds;
    for (const Failure& kind : way.kinds) {
        if (kind.step == kOtherStep) {
            kinds.push_back(kind.text);
            continue;
        }
        std::string text = kind.text;
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        kinds.push_back(kind.step + " " + text);
    }
    return Listed(kinds);
}

}  // namespace runner
