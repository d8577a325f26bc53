/*
 * Converts between a run's ending and its word in a report; both directions scan one table, so a
 * word written out reads back as the same ending.
 */
#include "RunFigures.h"

#include <utility>

namespace runner {

namespace {

constexpr std::pair<EndedBy, const char*> kWords[] = {
    {EndedBy::Completed, "completed"},
    {EndedBy::Interrupted, "interrupted"},
    {EndedBy::Terminated, "terminated"},
    {EndedBy::FailFast, "fail-fast"},
    {EndedBy::FirstPassEndedEarly, "first-pass-ended-early"},
    {EndedBy::LibraryHung, "library-hung"},
    {EndedBy::LibraryCrashed, "library-crashed"},
};

}  // namespace

const char* EndedByWord(EndedBy by)
{
    for (const auto& [ending, word] : kWords) {
        if (ending == by)
            return word;
    }
    return "completed";
}

std::optional<EndedBy> EndedByFromWord(const std::string& word)
{
    for (const auto& [ending, text] : kWords) {
        if (word == text)
            return ending;
    }
    // The match is exact and case-sensitive; "Completed" finds nothing, and the caller must handle
    // that.
    return std::nullopt;
}

}  // namespace runner
