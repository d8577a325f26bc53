// How a run ended, for the summary and the report's last record.
#pragma once

#include "LibraryGuard.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

enum class EndedBy {
    Completed,            ///< its count or its time was up
    Interrupted,          ///< Ctrl+C
    Terminated,           ///< SIGTERM, or the console closed
    FailFast,             ///< --fail-fast, at the first failing pass
    FirstPassEndedEarly,  ///< no board, or another model, in the first pass
    LibraryHung,          ///< a call did not return within the timeout
    LibraryCrashed,       ///< a fault inside a call
};

struct Ending {
    EndedBy by = EndedBy::Completed;
    /// For a hang or a crash: the pass and the call, the pass's log so far,
    /// and the fault or the time waited.
    std::uint64_t pass = 0;
    tresko::Function call = tresko::Function::ResolveDeviceIndex;
    std::vector<std::u16string> log{};
    std::optional<library_guard::LibraryFault> fault{};
    std::chrono::milliseconds timeout{0};
};

/// The report's word for how a run ended: "completed", "interrupted",
/// "terminated", "fail-fast", "first-pass-ended-early", "library-hung",
/// "library-crashed".
const char* EndedByText(EndedBy by);

}  // namespace runner
