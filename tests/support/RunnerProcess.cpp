/*
 * Runs the stream-test program built beside the tests, with the scenario handed over in its
 * environment, and turns its report into JSON records that tests can query. Parse does the reading
 * for both a finished report and one still growing; the queries then go through the records in
 * file order.
 */
#include "RunnerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace runner_test {

std::map<std::string, std::string> Environment(const std::string& scenario)
{
    return {{"TRESKO_SIM", scenario}, {"LC_ALL", "C.UTF-8"}};
}

process::Result RunRunner(const std::string& scenario, const std::vector<std::string>& args)
{
    return process::Run(process::Sibling("stream-test"), args, Environment(scenario));
}

std::string TempFile(const std::string& what)
{
    // Works only while a test is running; outside one there is no test info to name the file
    // after.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + std::to_string(pid) + "-" + what;
    // Names of parameterised tests contain slashes, as in "Name/0", which would otherwise point
    // into a folder that does not exist.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = testing::TempDir() + name;
    std::remove(path.c_str());
    return path;
}

Report Report::Parse(const std::string& text)
{
    Report report;
    for (const std::string& line : process::SplitLines(text)) {
        if (!line.empty())
            report.records.push_back(json::parse(line));
    }
    return report;
}

Report Report::Read(const std::string& path)
{
    return Parse(process::ReadFile(path));
}

Report Report::ReadSoFar(const std::string& path)
{
    std::string text = process::ReadFile(path);
    const std::size_t whole = text.rfind('\n');
    // Keeps everything up to the last newline: of one whole line and half of another, the first
    // stays. Without any newline the report is empty.
    text.resize(whole == std::string::npos ? 0 : whole + 1);
    return Parse(text);
}

std::vector<json> Report::Of(const std::string& type) const
{
    std::vector<json> found;
    // A record without a "type" makes at() throw, so it cannot be passed over silently.
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [&](const json& r) { return r.at("type") == type; });
    return found;
}

const json& Report::End() const
{
    if (!Ended())
        throw std::runtime_error("the report has no end record");
    // The reference points into records and holds only while they stay unchanged.
    return records.back();
}

bool Report::Ended() const
{
    return !records.empty() && records.back().at("type") == "end";
}

std::vector<int> Report::PassNumbers() const
{
    std::vector<int> numbers;
    for (const json& pass : Of("pass"))
        numbers.push_back(pass.at("pass").get<int>());
    return numbers;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace runner_test
