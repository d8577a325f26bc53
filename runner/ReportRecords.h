// The records of a report, one JSON object a line (JSON Lines), so that a
// report cut short at any point is read up to its last whole record:
//   {"type":"run", ...}       the program, its version, the options, the start
//   {"type":"board", ...}     the board, once the first pass identified it
//   {"type":"pass", ...}      a failing pass (every pass with --all-passes):
//                             its calls, codes, times, failures and log
//   {"type":"interval", ...}  the passes of one interval, summed up
//   {"type":"end", ...}       how the run ended, its exit status and summary
#pragma once

#include "Ending.h"
#include "Figures.h"
#include "Options.h"
#include "PassRecord.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace runner::records {

using Json = nlohmann::ordered_json;

Json Run(const Options& options, std::chrono::system_clock::time_point start);
Json Board(const BoardIdentity& board, std::uint64_t pass);
Json Pass(const PassRecord& pass, const std::vector<std::u16string>& log);
Json Interval(const IntervalFigures& interval, std::chrono::system_clock::time_point end);
Json End(const RunFigures& figures, const Ending& ending, std::chrono::system_clock::time_point end,
         int exitStatus);

/// A member of a record, or null when it has none; walking a null member
/// finds nothing.
const Json& Member(const Json& record, const char* key);

/// A record as one line of text: valid UTF-8 whatever the board's name.
std::string Line(const Json& record);

}  // namespace runner::records
