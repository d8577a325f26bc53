#include "Junit.h"

#include "Console.h"
#include "FailureKinds.h"
#include "Printf.h"
#include "SummaryText.h"
#include "Text.h"
#include "TimeText.h"
#include "Wording.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

namespace runner {

namespace {

using boost::property_tree::ptree;
using streamtest::Printf;
using tresko::Function;

// XML has no place for most control characters, even as references: they
// are shown as the console shows them.
std::string Shown(std::string_view utf8)
{
    return streamtest::Utf16ToUtf8(EscapeControls(streamtest::Utf8ToUtf16(utf8)));
}

std::string ShownLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += Shown(line) + "\n";
    return text;
}

std::string Seconds(double seconds)
{
    return Printf("%.3f", seconds);
}

void Attribute(ptree& element, const char* name, const std::string& value)
{
    element.put(ptree::path_type(std::string("<xmlattr>/") + name, '/'), value);
}

// What one call did over the run: a test case.
struct CallCase {
    Function call;
    std::vector<const FailureKind*> kinds;
    /// The passes its kinds of failure came in, and where.
    std::uint64_t failedPasses = 0;
    std::uint64_t first = 0, last = 0;
    /// Its calls that answered with a failure: a driver answering ever new
    /// codes may fill the kinds kept apart with other calls' before this
    /// one's first.
    std::uint64_t failedCalls = 0;
    /// The kinds beyond those kept apart, of any call, counted together.
    const FailureKind* others = nullptr;
    /// The run ended in this call: it crashed or did not return.
    bool endedTheRun = false;

    bool Failed() const { return failedPasses > 0 || failedCalls > 0; }
    /// "failed in 3 of 500 passes (first pass 70, last pass 431)"; "at
    /// least" where some of its failures may be among the others.
    std::string Passes(std::uint64_t passes) const
    {
        const std::uint64_t least = std::max(failedPasses, failedCalls + (endedTheRun ? 1 : 0));
        std::string text = std::string("failed in ") + (others ? "at least " : "") + std::to_string(least) + " of " +
                           Plural(passes, "pass", "passes");
        if (!kinds.empty() && !others)
            text += " (" + FirstAndLast(first, last) + ")";
        return text;
    }
};

CallCase CaseOf(const RunFigures& f, Function call)
{
    CallCase c;
    c.call = call;
    for (const FailureKind& kind : f.failures) {
        if (kind.failure.step == kOtherStep)
            c.others = &kind;
        if (kind.failure.step != tresko::Name(call))
            continue;
        c.kinds.push_back(&kind);
        c.failedPasses += kind.times;
        c.first = c.first == 0 ? kind.firstPass : std::min(c.first, kind.firstPass);
        c.last = std::max(c.last, kind.lastPass);
    }
    if (const auto* ok = f.OkOf(call); ok && *ok)
        c.failedCalls = (*ok)->failed;
    c.endedTheRun = EndedInTrouble(f) && f.ending->call == call && !f.ending->CrashedOnLibraryThread();
    return c;
}

// Each way a call failed, as the summary lists it.
std::string KindsText(const CallCase& c)
{
    std::string text;
    const auto line = [&](const FailureKind& kind) {
        text += Shown(kind.failure.text) + "  " + Plural(kind.times, "time", "times") + " (" +
                FirstAndLast(kind.firstPass, kind.lastPass) + ")\n";
    };
    for (const FailureKind* kind : c.kinds)
        line(*kind);
    if (c.others) {
        text += "and later kinds of failure, of any call, counted together: ";
        line(*c.others);
    }
    return text;
}

// The run's ending in a word and whether it was the run's own.
struct EndingCase {
    const char* kind = nullptr;  ///< "crashed", "hung", "stopped", "ended-early"; none: it went well
    bool error = false;          ///< the library's doing, not a test's
    std::string message;
};

EndingCase EndingOf(const RunFigures& f, bool untilStopped)
{
    const Ending& ending = *f.ending;
    const std::string how = EndingBrief(f);
    switch (ending.by) {
    case EndedBy::Completed:
    case EndedBy::FailFast:
        return {nullptr, false, how};
    case EndedBy::Interrupted:
        if (untilStopped && !ending.atOnce)
            return {nullptr, false, how};
        return {"stopped", false, how};
    case EndedBy::Terminated:
        return {"stopped", false, how};
    case EndedBy::FirstPassEndedEarly:
        return {"ended-early", false, how};
    case EndedBy::LibraryHung:
        return {"hung", true, how};
    case EndedBy::LibraryCrashed:
        return {"crashed", true,
                how + (ending.fault ? ": " + ending.fault->message : std::string())};
    }
    return {nullptr, false, how};
}

}  // namespace

namespace {

// The run's facts, as the suite's properties.
void AddProperties(ptree& suite, const RunFigures& f)
{
    ptree& properties = suite.add("properties", "");
    const auto property = [&](const char* name, const std::string& value) {
        ptree& p = properties.add("property", "");
        Attribute(p, "name", name);
        Attribute(p, "value", Shown(value));
    };
    property("program", ProgramText("stream-test", f.setup));
    property("board", BoardBrief(f.board));
    property("driver", f.setup.driver ? DriverText(*f.setup.driver) : std::string("not recorded"));
    property("passes", std::to_string(f.passes));
    property("ok", std::to_string(f.ok));
    property("failed", std::to_string(f.failed));
    property("ending", EndedByWord(f.ending->by));
    property("exit_status", std::to_string(f.ending->exitStatus));
}

// What the configuration call's case says: how often it answered non-zero,
// as far as the figures tell.
std::string ConfigureCaseText(const RunFigures& f)
{
    if (const auto text = ConfigureResultsText(f))
        return *text;
    const std::string name(tresko::Name(Function::DIO_ConfigureEx));
    return f.Of(Function::DIO_ConfigureEx) && !f.configureNonZero
               ? name + "'s results are not checked, and how often it returned non-zero was not recorded"
               : name + " was not called (its result is not checked)";
}

// Whether the configuration call's case is skipped: unless it ended the run.
bool ConfigureSkipped(const std::vector<CallCase>& calls)
{
    return std::any_of(calls.begin(), calls.end(), [](const CallCase& c) {
        return c.call == Function::DIO_ConfigureEx && !c.endedTheRun && !c.Failed();
    });
}

// A test case for each call: a failure where it failed, an error where it
// ended the run, skipped for the configuration, whose result nothing
// checks.
void AddCallCases(ptree& suite, const RunFigures& f, const std::vector<CallCase>& calls, const EndingCase& ending)
{
    for (const CallCase& c : calls) {
        ptree& test = suite.add("testcase", "");
        const std::string name(tresko::Name(c.call));
        Attribute(test, "classname", "stream-test.calls");
        Attribute(test, "name", name);
        const auto& stats = f.Of(c.call);
        Attribute(test, "time", Seconds(stats ? stats->meanMs * static_cast<double>(stats->calls) / 1000 : 0));
        if (c.endedTheRun) {
            ptree& error = test.add("error", KindsText(c) + ShownLines(f.ending->log));
            Attribute(error, "type", ending.kind);
            Attribute(error, "message", Shown(ending.message));
        } else if (c.Failed()) {
            ptree& failure = test.add("failure", KindsText(c));
            Attribute(failure, "type", "failed");
            Attribute(failure, "message", c.Passes(f.passes));
        } else if (c.call == Function::DIO_ConfigureEx) {
            // Its result is never checked: a test that checked nothing is
            // not one that passed.
            ptree& skipped = test.add("skipped", "");
            Attribute(skipped, "message", ConfigureCaseText(f));
        }
    }
}

}  // namespace

std::string JunitXml(const RunFigures& f, bool untilStopped)
{
    const double seconds = std::chrono::duration<double>(f.end - f.start).count();
    std::vector<CallCase> calls;
    for (const Function call : tresko::kFunctions)
        calls.push_back(CaseOf(f, call));
    const EndingCase ending = EndingOf(f, untilStopped);
    std::size_t failures = ending.kind && !ending.error ? 1 : 0;
    std::size_t errors = ending.kind && ending.error ? 1 : 0;
    for (const CallCase& c : calls) {
        errors += c.endedTheRun ? 1 : 0;
        failures += !c.endedTheRun && c.Failed() ? 1 : 0;
    }
    const std::string tests = std::to_string(calls.size() + 1);
    const std::string host = f.setup.host.empty() ? std::string("host not recorded") : f.setup.host;

    ptree document;
    ptree& suites = document.add("testsuites", "");
    Attribute(suites, "name", "stream-test");
    Attribute(suites, "tests", tests);
    Attribute(suites, "failures", std::to_string(failures));
    Attribute(suites, "errors", std::to_string(errors));
    Attribute(suites, "time", Seconds(seconds));

    ptree& suite = suites.add("testsuite", "");
    Attribute(suite, "name", Shown("stream-test on " + host + ", board " + BoardBrief(f.board)));
    Attribute(suite, "tests", tests);
    Attribute(suite, "failures", std::to_string(failures));
    Attribute(suite, "errors", std::to_string(errors));
    Attribute(suite, "skipped", ConfigureSkipped(calls) ? "1" : "0");
    Attribute(suite, "time", Seconds(seconds));
    // JUnit's time stamp has no zone: the start in UTC.
    Attribute(suite, "timestamp", UtcTimeText(f.start).substr(0, 19));
    Attribute(suite, "hostname", Shown(host));

    AddProperties(suite, f);

    AddCallCases(suite, f, calls, ending);

    ptree& test = suite.add("testcase", "");
    Attribute(test, "classname", "stream-test.run");
    Attribute(test, "name", "ending");
    Attribute(test, "time", Seconds(seconds));
    if (ending.kind) {
        ptree& what = test.add(ending.error ? "error" : "failure", ShownLines(f.ending->log));
        Attribute(what, "type", ending.kind);
        Attribute(what, "message", Shown(ending.message));
    } else {
        test.add("system-out", Shown(ending.message));
    }
    suite.add("system-out", ShownLines(SummaryLines(f)));

    std::ostringstream out;
    boost::property_tree::write_xml(out, document, boost::property_tree::xml_writer_make_settings<std::string>(' ', 2));
    return out.str();
}

}  // namespace runner
