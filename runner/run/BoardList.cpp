#include "BoardList.h"

#include "ExitStatus.h"
#include "Files.h"
#include "Interrupt.h"
#include "LibraryGuard.h"
#include "Printf.h"
#include "StreamTestPass.h"
#include "System.h"
#include "TRESKO.h"
#include "Text.h"
#include "TimeText.h"
#include "Watchdog.h"
#include "Wording.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace runner {

namespace {

using tresko::Function;

// "QueryDeviceInfo, asked about the board at index 3,"
std::string Asked(std::uint32_t index)
{
    return std::string(tresko::Name(Function::QueryDeviceInfo)) + ", asked about the board at index " +
           std::to_string(index) + ",";
}

}  // namespace

bool ListedBoard::ExpectedModel() const
{
    return productId == streamtest::kExpectedProductId;
}

std::string BoardListJson(const std::vector<ListedBoard>& boards, const std::optional<ListingCutShort>& cutShort)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedBoard& board : boards)
        list.push_back({{"index", board.index},
                        {"product_id", streamtest::ProductIdText(board.productId)},
                        {"name", board.name},
                        {"expected_model", board.ExpectedModel()}});
    nlohmann::ordered_json document{{"boards", std::move(list)}};
    if (cutShort) {
        document["cut_short"] = {
            {"index", cutShort->index},
            {"call", cutShort->libraryThread || cutShort->betweenCalls
                         ? nlohmann::ordered_json(nullptr)
                         : nlohmann::ordered_json(tresko::Name(Function::QueryDeviceInfo))},
            {"ended_by", EndedByWord(cutShort->by)},
            {"message", cutShort->message}};
    }
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

int ExitStatusOf(EndedBy by)
{
    switch (by) {
    case EndedBy::LibraryHung:
        return kExitHung;
    case EndedBy::Interrupted:
        return kExitInterrupted;
    case EndedBy::Terminated:
        return kExitTerminated;
    default:
        return kExitCrashed;
    }
}

// A stop from outside, in the words of a run's: "stopped by Ctrl+C before
// index 3", "terminated at once by a second stop while QueryDeviceInfo, asked
// about the board at index 2, was under way".
ListingCutShort StopCut(Stop stop, std::uint32_t index, bool atOnce)
{
    ListingCutShort cut;
    cut.index = index;
    cut.by = stop == Stop::Terminate ? EndedBy::Terminated : EndedBy::Interrupted;
    cut.betweenCalls = !atOnce;
    const std::string how = stop == Stop::Terminate ? (atOnce ? "terminated at once by a second stop" : "terminated")
                                                    : (atOnce ? "stopped at once by a second Ctrl+C" : "stopped by Ctrl+C");
    cut.message = atOnce ? how + " while " + Asked(index) + " was under way"
                         : how + " before index " + std::to_string(index);
    return cut;
}

// The boards found so far, shown and written once by whichever thread ends
// the listing: its own at the last index, at a crash or at a first stop,
// the watchdog's at a call that does not return, a thread of the library's
// that crashed, or the one told of a second stop.
class Listing {
public:
    Listing(const Options& options, Console& console) : options_(options), console_(console) {}

    void Found(ListedBoard board)
    {
        const std::lock_guard lock(mutex_);
        boards_.push_back(std::move(board));
    }

    /// The listing went through every index, or a first stop ended it
    /// between two: gives the exit status.
    int End(const std::optional<ListingCutShort>& stopped = std::nullopt)
    {
        const std::lock_guard lock(mutex_);
        return Show(stopped);
    }

    /// A second stop, while a call may never return: the program ends
    /// there, with what was found, unless the listing has ended meanwhile.
    void StopAtOnce(ListingCutShort cutShort)
    {
        const std::lock_guard lock(mutex_);
        if (!shown_)
            QuickExit(Show(cutShort));
    }

    /// A call crashed or did not return: the library cannot be trusted any
    /// more, nor waited for, and the program ends there, once what was
    /// found is shown and written.
    [[noreturn]] void CutShort(ListingCutShort cutShort)
    {
        const std::lock_guard lock(mutex_);
        QuickExit(Show(cutShort));
    }

private:
    int Show(const std::optional<ListingCutShort>& cutShort)
    {
        shown_ = true;
        if (!boards_.empty())
            console_.Line(streamtest::Printf("%-6s %-8s %-9s %s", "index", "product", "model", "name"));
        std::size_t expected = 0;
        for (const ListedBoard& board : boards_) {
            expected += board.ExpectedModel() ? 1 : 0;
            console_.Line(streamtest::Printf("%5u  %-8s %-9s ", board.index,
                                             streamtest::ProductIdText(board.productId).c_str(),
                                             board.ExpectedModel() ? "expected" : "other") +
                          board.name);
        }
        const char* kModel = "the expected model (800E: PX-4471)";
        const std::string before = cutShort ? " before index " + std::to_string(cutShort->index) : std::string();
        if (boards_.empty())
            console_.Line("no board found" + before);
        else if (boards_.size() == 1)
            console_.Line("1 board found" + before + ", " + (expected ? "of " : "not of ") + kModel);
        else
            console_.Line(Plural(boards_.size(), "board", "boards") + " found" + before + ", " +
                          std::to_string(expected) + " of " + kModel);
        if (cutShort)
            console_.ErrorLine("stream-test: " + cutShort->message);

        // A fault's or a stop's own status stays, whatever else fails.
        int status = cutShort ? ExitStatusOf(cutShort->by) : boards_.empty() ? kExitEndedEarly : kExitOk;
        if (options_.jsonPath) {
            std::string error;
            if (!WriteOutput(*options_.jsonPath, BoardListJson(boards_, cutShort), error)) {
                console_.ErrorLine("stream-test: --json: " + CannotWrite("list of boards", *options_.jsonPath, error));
                if (!cutShort)
                    status = kExitCannotWrite;
            }
        }
        if (console_.OutputError() && !cutShort)
            status = kExitCannotWrite;
        // A mistyped scenario is the user's to fix, not a board to list.
        if (const auto refusal = ScenarioRefusal(); refusal && !cutShort) {
            console_.ErrorLine("stream-test: " + RefusedScenarioText(*refusal));
            status = kExitUsage;
        }
        return status;
    }

    const Options& options_;
    Console& console_;
    std::mutex mutex_;
    std::vector<ListedBoard> boards_;
    bool shown_ = false;
};

}  // namespace

int ListBoards(const Options& options, const streamtest::DeviceLibrary& library, Console& console)
{
    Listing listing(options, console);
    std::atomic<std::uint32_t> asking{0};
    std::unique_ptr<Watchdog> watchdog;
    if (options.timeout.count() > 0)
        watchdog = std::make_unique<Watchdog>(options.timeout, [&](Function, std::uint64_t) {
            listing.CutShort({.index = asking,
                              .by = EndedBy::LibraryHung,
                              .message = Asked(asking) + " did not return within " + SecondsText(options.timeout)});
        });
    library_guard::OnLibraryThreadFault([&](const library_guard::LibraryFault& fault) {
        listing.CutShort({.index = asking,
                          .libraryThread = true,
                          .message = "a thread of the library crashed while the boards were listed: " +
                                     std::string(fault.what())});
    });
    // A query that never returns (--timeout 0) would otherwise take the
    // boards found with it when the program is stopped.
    const SecondStopWatcher secondStop([&] { listing.StopAtOnce(StopCut(Stopped(), asking, true)); });

    std::optional<ListingCutShort> stopped;
    for (std::uint32_t index = 0; index < TRESKO_MAX_DEVICES; ++index) {
        if (const Stop stop = Stopped(); stop != Stop::None) {
            stopped = StopCut(stop, index, false);
            break;
        }
        asking = index;
        if (watchdog)
            watchdog->CallStarting(Function::QueryDeviceInfo, 0);
        std::optional<streamtest::BoardAnswer> answer;
        try {
            answer = streamtest::QueryBoard(library, index);
        } catch (const library_guard::LibraryFault& fault) {
            listing.CutShort({.index = index, .message = Asked(index) + " crashed: " + fault.what()});
        }
        if (watchdog)
            watchdog->CallEnded();
        if (answer->code == 0)
            listing.Found({index, answer->productId, streamtest::Utf16ToUtf8(answer->name)});
    }
    watchdog.reset();
    library_guard::OnLibraryThreadFault(nullptr);
    return listing.End(stopped);
}

}  // namespace runner
