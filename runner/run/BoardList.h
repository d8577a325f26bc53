// The boards a bench has attached, as the library answers for them: each
// device index asked with the query call.
#pragma once

#include "Console.h"
#include "DeviceLibrary.h"
#include "Options.h"
#include "RunFigures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// A board that answered the query call.
struct ListedBoard {
    std::uint32_t index = 0;
    std::uint32_t productId = 0;
    std::string name;  ///< UTF-8, as the board gave it
    bool ExpectedModel() const;
};

/// Why a listing ended before its last index.
struct ListingCutShort {
    /// The index being asked; for a stop between two, the next one.
    std::uint32_t index = 0;
    /// LibraryHung, LibraryCrashed, or a stop from outside: Interrupted or
    /// Terminated.
    EndedBy by = EndedBy::LibraryCrashed;
    bool libraryThread = false;  ///< a crash on a thread of the library's own
    bool betweenCalls = false;   ///< a first stop, which let the call under way end
    std::string message;         ///< what standard error says of it
};

/// The boards as one JSON document: {"boards": [{"index", "product_id",
/// "name", "expected_model"}, ...]}, and for a listing cut short
/// "cut_short": {"index", "call", "ended_by", "message"}.
std::string BoardListJson(const std::vector<ListedBoard>& boards,
                          const std::optional<ListingCutShort>& cutShort = std::nullopt);

/// Asks the library about every device index from 0 to 31 with the query
/// call, as the pass asks about its board; an index that answers with an
/// error code has no board. Prints a line a board (its index, product ID,
/// whether it is the expected model, and its name) and how many were
/// found, and writes the same to --json's file as one JSON document. A
/// call that does not return within --timeout, or that crashes, ends the
/// program there, as it ends a run, once the boards found before it are
/// shown and written, and then the fault. A first Ctrl+C or termination
/// lets the call under way end and lists what was found; a second ends the
/// program at once the same way, the call still under way. Gives the exit
/// status: 0 when a board was found, 2 when none was, and a fault's or a
/// stop's own.
int ListBoards(const Options& options, const streamtest::DeviceLibrary& library, Console& console);

}  // namespace runner
