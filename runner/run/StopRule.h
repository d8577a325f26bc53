// When a soak stops: after each pass, whether that was its last, and why.
#pragma once

#include "Interrupt.h"
#include "Options.h"
#include "PassRecorder.h"
#include "RunFigures.h"

#include <chrono>
#include <optional>

namespace runner {

/// Why the run ends after this pass, if it does: a first pass that ended
/// early, Ctrl+C or termination, --fail-fast, or the count or the time
/// being up (in that order, the first that applies).
std::optional<EndedBy> WhyStop(const Options& options, const PassResult& pass,
                               std::chrono::steady_clock::duration elapsed, Stop stop);

}  // namespace runner
