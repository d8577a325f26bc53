// The console runner as a separate process, against the simulated library,
// and its reports as a reader sees them.
#pragma once

#include "Process.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace runner_test {

using Lines = std::vector<std::string>;
using nlohmann::json;

/// The simulated board's scenario, in a fixed UTF-8 locale so that the
/// board name's conversion is the same on every machine (Windows uses its
/// ANSI code page whatever this says).
std::map<std::string, std::string> Environment(const std::string& scenario);

/// Runs stream-test with args against the scenario.
process::Result RunRunner(const std::string& scenario, const std::vector<std::string>& args = {});

/// A file of the running test's own, so that tests running side by side, in
/// this build or another, never share one; removed first if it is there.
std::string TempFile(const std::string& what);

/// A report as a reader sees it: one JSON record a line. Parsing throws,
/// failing the test, on any line that is not whole JSON.
struct Report {
    std::vector<json> records;

    static Report Parse(const std::string& text);
    static Report Read(const std::string& path);
    /// A report still being written, or cut short by a kill: its whole
    /// lines. A long record goes to the file in pieces, so a last line
    /// without its newline is one the runner had not finished.
    static Report ReadSoFar(const std::string& path);

    std::vector<json> Of(const std::string& type) const;
    /// The end record; throws when there is none.
    const json& End() const;
    bool Ended() const;
    std::vector<int> PassNumbers() const;
};

bool Contains(const std::string& text, const std::string& part);

/// A report's run record (its first line) moved a few milliseconds later,
/// for a report made from another's to be a run of its own: a copy of a run
/// is the same run, and a comparison takes each run once.
std::string AsAnotherRun(const std::string& runLine, int milliseconds);

/// A run's JUnit XML as an XML reader sees it. Reading throws, failing the
/// test, on anything that is not well-formed XML.
struct Junit {
    struct Case {
        std::string name;
        std::string classname;
        std::string outcome;  ///< "failure", "error", "skipped", or empty when it passed
        std::string type;
        std::string message;
        std::string text;  ///< of its failure or error
        std::string output;  ///< its system-out
        std::string time;    ///< in seconds, as written
    };
    std::map<std::string, std::string> suite;  ///< the test suite's attributes
    std::map<std::string, std::string> properties;
    std::vector<Case> cases;
    std::string output;  ///< the suite's system-out

    static Junit Read(const std::string& path);
    const Case& Of(const std::string& name) const;
};

}  // namespace runner_test
