/*
 * Turns the way a run ended into an exit status, console text and finished files. EndRun first
 * counts a pass cut short by a hang or crash, then closes the last interval and takes the figures,
 * and only then settles the status. Output follows in the order console, page, JUnit XML, report,
 * and a failure to write may change the status that later steps record. The recording is changed
 * on the way, so EndRun is meant to be called once for a run, with nothing else using the
 * recording meanwhile.
 */
#include "RunEnd.h"

#include "ExitStatus.h"
#include "Files.h"
#include "Junit.h"
#include "Printf.h"
#include "SummaryText.h"
#include "Wording.h"
#include "TimeText.h"

#include <cmath>

namespace runner {

namespace {

// Copies the fault's details into the plain form that the ending carries into the records. The
// access and its address are filled in only when the fault has them.
FaultFacts FactsOf(const library_guard::LibraryFault& fault)
{
    using Access = library_guard::LibraryFault::Access;
    const auto& d = fault.Fault();
    FaultFacts facts;
    facts.fault = d.fault;
    facts.code = d.code;
    facts.module = d.module;
    facts.message = fault.what();
    facts.address = d.address;
    facts.offset = d.offset;
    if (d.access) {
        facts.access = *d.access == Access::Read ? "read" : *d.access == Access::Write ? "write" : "execute";
        facts.accessAddress = d.accessAddress;
    }
    facts.faultModule = d.faultModule;
    facts.raised = d.raised;
    facts.thread = d.thread;
    return facts;
}

}  // namespace

// Hangs, crashes, termination and an early end of the first pass have statuses of their own,
// whatever the failure count. The other endings go by the failed passes: a run asked to go on
// until Ctrl+C, stopped between passes with 2 failures, gives kExitFailures, but kExitInterrupted
// if atOnce is set.
int StatusOf(const Ending& ending, std::uint64_t failedPasses, const Options& options)
{
    switch (ending.by) {
    case EndedBy::LibraryHung:
        return kExitHung;
    case EndedBy::LibraryCrashed:
        return kExitCrashed;
    case EndedBy::Terminated:
        return kExitTerminated;
    case EndedBy::FirstPassEndedEarly:
        return kExitEndedEarly;
    case EndedBy::Interrupted:
        // Asked to go on until Ctrl+C, a run ends that way as its passes
        // went; not one that a second Ctrl+C cut short in a pass.
        if (!options.UntilStopped() || ending.atOnce)
            return kExitInterrupted;
        break;
    case EndedBy::Completed:
    case EndedBy::FailFast:
        break;
    }
    return failedPasses > 0 ? kExitFailures : kExitOk;
}

int EndRun(Recording& recording, Console& console, const Options& options, Ending ending,
           const std::optional<library_guard::LibraryFault>& fault, const records::PassRecord& underWay,
           const std::optional<std::string>& refusal)
{
    if (fault)
        ending.fault = FactsOf(*fault);
    // A crash on a thread of the library's own between passes ended none.
    if (const auto failure = FailureOfEnding(ending); failure && recording.Tally().Passes() < ending.pass) {
        // The pass under way is not in the tally yet: a crash in pass 8 finds 7 counted, so pass 8
        // is added here as failed. Had 8 been counted already, the crash came after that pass and
        // adds nothing.
        PassResult pass;
        pass.record = underWay;
        pass.record.number = ending.pass;
        pass.record.outcome = ending.by == EndedBy::LibraryHung ? records::Outcome::Hung : records::Outcome::Crashed;
        pass.record.failures.push_back(*failure);
        pass.record.log = ending.log;
        recording.Add(pass);
    }
    // Before Figures, since the tally receives an interval's call times only as it closes; the
    // pass added above is then included.
    recording.CloseInterval();
    RunFigures figures = recording.Figures();
    ending.end = recording.Clock().Now();
    // A refused scenario overrides any other status. figures.failed already counts a pass that the
    // hang or crash ended.
    ending.exitStatus = refusal ? kExitUsage : StatusOf(ending, figures.failed, options);
    figures.end = ending.end;
    figures.ending = ending;
    // A reference into the figures, so that a change made by failedToWrite reaches whatever is
    // written from them afterwards.
    int& status = figures.ending->exitStatus;
    // Only a status that SaysHowPassesWent accepts gives way to kExitCannotWrite; one it does not
    // accept stands, even if a file cannot be written.
    const auto failedToWrite = [&] {
        if (SaysHowPassesWent(status))
            status = kExitCannotWrite;
    };

    // The console first, so that a failure to write it is known to the
    // status that the files then record.
    console.ClearStatus();
    if (refusal)
        console.ErrorLine("stream-test: " + RefusedScenarioText(*refusal));
    if (ending.by == EndedBy::LibraryHung) {
        console.ErrorLine(HangText(ending) + ".");
    } else if (ending.by == EndedBy::LibraryCrashed && fault) {
        // A fault that names a thread may have struck while the passes' thread was in a call, so
        // the call under way is named as well.
        const bool thread = fault->Fault().thread.has_value();
        const std::string call = ending.call ? std::string(tresko::Name(*ending.call)) : std::string();
        console.ErrorLine(Sentence(CrashText(ending)) +
                          (thread && !call.empty() ? ", while " + call + " was under way" : std::string()) + ": " +
                          fault->Brief() + ".");
    }
    if (!options.SinglePass())
        PrintSummary(console, figures);
    // Asked after the summary, so that an error in printing it counts too.
    const std::optional<std::string> outputError = console.OutputError();
    if (outputError)
        failedToWrite();

    // An error from a record written during the run is known already, so the page and the JUnit
    // XML can take it into account the first time.
    const bool reportFailedBefore = recording.ReportError().has_value();
    if (reportFailedBefore)
        failedToWrite();
    std::optional<std::string> pageError = recording.WritePage(figures);
    if (pageError)
        failedToWrite();
    // Kept as a function because the XML may have to be written a second time; gives nothing when
    // no XML was asked for or the writing succeeded.
    const auto writeJunit = [&]() -> std::optional<std::string> {
        std::string error;
        if (options.junitPath && !WriteOutput(*options.junitPath, JunitXml(figures, options.UntilStopped()), error))
            return error;
        return std::nullopt;
    };
    std::optional<std::string> junitError = writeJunit();
    if (junitError)
        failedToWrite();
    // Kept to tell whether writing the end record itself changes the status.
    const int statusRecorded = status;
    recording.WriteEnd(figures);
    // Also true for an error known before, but the status then took it in above and stays equal to
    // statusRecorded, so nothing is written twice.
    if (recording.ReportError()) {
        failedToWrite();
        // The page and the JUnit XML tell the status the program ends with.
        if (!pageError && status != statusRecorded)
            pageError = recording.WritePage(figures);
        if (!junitError && status != statusRecorded)
            junitError = writeJunit();
    }

    if (const auto error = recording.ReportError())
        console.ErrorLine("stream-test: " + CannotWrite("report", *options.jsonPath, *error));
    if (pageError)
        console.ErrorLine("stream-test: " + CannotWrite("page", *options.htmlPath, *pageError));
    if (junitError)
        console.ErrorLine("stream-test: " + CannotWrite("JUnit XML", *options.junitPath, *junitError));
    if (outputError) {
        console.ErrorLine(std::string("stream-test: cannot write to ") +
                          (options.OutputOnStandardOutput() ? "standard error" : "standard output") + ": " +
                          *outputError);
    }
    return status;
}

}  // namespace runner
