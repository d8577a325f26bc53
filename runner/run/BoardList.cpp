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

std::string BoardListJson(const std::vector<ListedBoard>& boards)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedBoard& board : boards)
        list.push_back({{"index", board.index},
                        {"product_id", streamtest::ProductIdText(board.productId)},
                        {"name", board.name},
                        {"expected_model", board.ExpectedModel()}});
    return nlohmann::ordered_json{{"boards", std::move(list)}}.dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace) +
           "\n";
}

int ListBoards(const Options& options, const streamtest::DeviceLibrary& library, Console& console)
{
    std::atomic<std::uint32_t> asking{0};
    // A call that cannot be taken back, or a library that cannot be trusted
    // any more: the program ends there, saying so.
    std::unique_ptr<Watchdog> watchdog;
    if (options.timeout.count() > 0)
        watchdog = std::make_unique<Watchdog>(options.timeout, [&](Function, std::uint64_t) {
            console.ErrorLine("stream-test: " + Asked(asking) + " did not return within " +
                              SecondsText(options.timeout));
            QuickExit(kExitHung);
        });
    library_guard::OnLibraryThreadFault([&](const library_guard::LibraryFault& fault) {
        console.ErrorLine("stream-test: a thread of the library crashed while the boards were listed: " +
                          std::string(fault.what()));
        QuickExit(kExitCrashed);
    });

    std::vector<ListedBoard> boards;
    for (std::uint32_t index = 0; index < TRESKO_MAX_DEVICES; ++index) {
        asking = index;
        if (watchdog)
            watchdog->CallStarting(Function::QueryDeviceInfo, 0);
        std::optional<streamtest::BoardAnswer> answer;
        try {
            answer = streamtest::QueryBoard(library, index);
        } catch (const library_guard::LibraryFault& fault) {
            console.ErrorLine("stream-test: " + Asked(index) + " crashed: " + fault.what());
            QuickExit(kExitCrashed);
        }
        if (watchdog)
            watchdog->CallEnded();
        if (answer->code == 0)
            boards.push_back({index, answer->productId, streamtest::Utf16ToUtf8(answer->name)});
    }
    watchdog.reset();
    library_guard::OnLibraryThreadFault(nullptr);

    if (!boards.empty())
        console.Line(streamtest::Printf("%-6s %-8s %-9s %s", "index", "product", "model", "name"));
    std::size_t expected = 0;
    for (const ListedBoard& board : boards) {
        expected += board.ExpectedModel() ? 1 : 0;
        console.Line(streamtest::Printf("%5u  %-8s %-9s ", board.index, streamtest::ProductIdText(board.productId).c_str(),
                                        board.ExpectedModel() ? "expected" : "other") +
                     board.name);
    }
    const char* kModel = "the expected model (800E: PX-4471)";
    if (boards.empty())
        console.Line("no board found");
    else if (boards.size() == 1)
        console.Line(std::string("1 board found, ") + (expected ? "of " : "not of ") + kModel);
    else
        console.Line(Plural(boards.size(), "board", "boards") + " found, " + std::to_string(expected) + " of " + kModel);

    int status = boards.empty() ? kExitEndedEarly : kExitOk;
    if (options.jsonPath) {
        std::string error;
        if (!WriteOutput(*options.jsonPath, BoardListJson(boards), error)) {
            console.ErrorLine("stream-test: --json: " + CannotWrite("list of boards", *options.jsonPath, error));
            status = kExitCannotWrite;
        }
    }
    if (console.OutputError())
        status = kExitCannotWrite;
    // A mistyped scenario is the user's to fix, not a board to list.
    if (const auto refusal = ScenarioRefusal()) {
        console.ErrorLine("stream-test: " + RefusedScenarioText(*refusal));
        status = kExitUsage;
    }
    return status;
}

}  // namespace runner
