/*
 * Starts the stream-test program built beside the running test and turns what it writes into
 * values a test can check. RunRunner joins a scenario's environment to one run and hands back its
 * result, while TempFile gives a path for files. Report's readers all end in Parse, and
 * Junit::Read walks a property tree made from the XML. Both hold a copy of what the file said when
 * it was read, so a report still growing has to be read again to show more.
 */
#include "RunnerProcess.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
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

// Test Suite.Name in process 42 asking for a.json gets Suite.Name-42-a.json in GoogleTest's
// temporary folder. Call it while a test is running, since there is no current test otherwise and
// info would be null.
std::string TempFile(const std::string& what)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + std::to_string(pid) + "-" + what;
    // Parameterized tests have slashes in their names, which would be taken for folders. The
    // temporary folder is put in front afterwards, so its own separators stay.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = testing::TempDir() + name;
    std::remove(path.c_str());
    return path;
}

Report Report::Parse(const std::string& text)
{
    Report report;
    for (const std::string& line : process::SplitLines(text)) {
        // An empty string is not valid JSON, so a blank line would make the parser throw.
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
    // For "a\nb" the last newline is at 1, so two characters stay; with no newline at all the
    // report comes out empty.
    text.resize(whole == std::string::npos ? 0 : whole + 1);
    return Parse(text);
}

std::vector<json> Report::Of(const std::string& type) const
{
    std::vector<json> found;
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [&](const json& r) { return r.at("type") == type; });
    return found;
}

// The reference points into records, so it holds only while the report lives and its list is
// unchanged.
const json& Report::End() const
{
    if (!Ended())
        throw std::runtime_error("the report has no end record");
    return records.back();
}

bool Report::Ended() const
{
    // back() on an empty vector is undefined, hence the order of the two tests. An end record
    // followed by another does not count.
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

std::string AsAnotherRun(const std::string& runLine, int milliseconds)
{
    json run = json::parse(runLine);
    std::string start = run.at("start");  // 2026-01-01T21:00:00.000Z
    // The sum wraps within the second, which itself stays: 998 moved by 5 gives 3. Adding 1000
    // before the second remainder keeps a negative shift in range, so 3 moved by -5 gives 998.
    const int ms = ((std::stoi(start.substr(20, 3)) + milliseconds) % 1000 + 1000) % 1000;
    // Adding 1000 and dropping the first digit pads to three places: 3 becomes 1003, then 003.
    start.replace(20, 3, std::to_string(ms + 1000).substr(1));
    run["start"] = start;
    return run.dump();
}

namespace {

std::map<std::string, std::string> AttributesOf(const boost::property_tree::ptree& element)
{
    std::map<std::string, std::string> attributes;
    // Boost's XML reader keeps an element's attributes under this child, which is absent when
    // there are none.
    if (const auto found = element.get_child_optional("<xmlattr>")) {
        for (const auto& [name, value] : *found)
            attributes[name] = value.data();
    }
    return attributes;
}

}  // namespace

Junit Junit::Read(const std::string& path)
{
    std::istringstream text(process::ReadFile(path));
    boost::property_tree::ptree document;
    boost::property_tree::read_xml(text, document);
    Junit junit;
    // get_child throws when the element is missing, so a missing file, read as empty text, fails
    // the test too.
    const auto& suites = document.get_child("testsuites");
    const auto& suite = suites.get_child("testsuite");
    junit.suite = AttributesOf(suite);
    for (const auto& [tag, child] : suite) {
        if (tag == "properties") {
            for (const auto& [propertyTag, property] : child) {
                if (propertyTag == "property")
                    junit.properties[property.get<std::string>("<xmlattr>.name")] =
                        property.get<std::string>("<xmlattr>.value");
            }
        } else if (tag == "testcase") {
            Case c;
            c.name = child.get<std::string>("<xmlattr>.name");
            c.classname = child.get<std::string>("<xmlattr>.classname");
            c.time = child.get<std::string>("<xmlattr>.time", "");
            // A case with none of these children keeps an empty outcome, which means it passed;
            // with several, the last in this list wins.
            for (const char* outcome : {"failure", "error", "skipped"}) {
                if (const auto found = child.get_child_optional(outcome)) {
                    c.outcome = outcome;
                    c.type = found->get<std::string>("<xmlattr>.type", "");
                    c.message = found->get<std::string>("<xmlattr>.message");
                    c.text = found->data();
                }
            }
            c.output = child.get<std::string>("system-out", "");
            junit.cases.push_back(c);
        } else if (tag == "system-out") {
            junit.output = child.data();
        }
    }
    return junit;
}

const Junit::Case& Junit::Of(const std::string& name) const
{
    for (const Case& c : cases) {
        if (c.name == name)
            return c;
    }
    throw std::runtime_error("no test case " + name);
}

}  // namespace runner_test
