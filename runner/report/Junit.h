// A run as JUnit XML, which CI servers (Jenkins, GitLab CI, Azure Pipelines)
// read to show what failed: one test suite for the run, a test case for each
// of the seven library calls and one for the run's ending.
#pragma once

#include "RunFigures.h"

#include <string>

namespace runner {

/// The run as one JUnit XML document. A call that failed in any pass is a
/// failing test case whose message says how often and in which passes, and
/// whose text lists each way it failed as the summary does; a call that
/// crashed or did not return is an erroneous one, and so is the run's
/// ending then. A run that ended early, or was stopped before its count or
/// its time was up (one asked to go on until stopped is not), fails its
/// ending's case. The summary is the suite's output. Control characters
/// (a board's name may hold any) are shown escaped, as on the console.
std::string JunitXml(const RunFigures& figures, bool untilStopped);

}  // namespace runner
