// The verdicts of runs compared as a person reads them first, and as a CI
// job acts on them: each difference on a line of its own, each reason that
// several measures share said once; and whether any run was told worse.
#pragma once

#include "Comparison.h"
#include "Findings.h"

#include <string>
#include <utility>
#include <vector>

namespace runner {

/// The comparison's verdicts in the order Comparison::Verdicts() gives them
/// (endings, differences, what cannot be told, what is the same), the
/// verdicts of a side on one quantile that give one reason taken together
/// where the first of them stands.
std::vector<GlanceLine> Glance(const Comparison& comparison);

/// The verdicts that tell a run worse than the first: slower on a time,
/// failing more often, or crashed or hung where the first did not.
std::vector<std::pair<std::string, Verdict>> Worse(const Comparison& comparison);

}  // namespace runner
