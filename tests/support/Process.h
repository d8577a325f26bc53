// Runs another program of the build to its end and collects what it printed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace process {

struct Result {
    int exitCode = -1;
    std::string out;  ///< standard output, as bytes
    std::string err;  ///< standard error, as bytes
    /// Standard output split into lines, without line ends ("\n" or "\r\n").
    std::vector<std::string> OutLines() const;
};

/// Sets environment variables (an empty value removes one) for its lifetime,
/// then restores them; programs started meanwhile inherit them.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& env);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void Set(const std::string& name, const std::optional<std::string>& value);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// The folder holding the running test program.
std::string ExecutableDir();

/// Path of a program built beside the running test program.
std::string Sibling(const std::string& name);

/// Runs program with args; the environment variables in env are set for the
/// child only (an empty value removes the variable).
Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env = {});

#ifndef _WIN32
/// A program running in the background, its output going to files, so that
/// a test can signal it (POSIX).
class Background {
public:
    /// stderrToTerminal: standard error is a pseudo-terminal, whose output is
    /// collected as err.
    Background(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}, bool stderrToTerminal = false);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void Signal(int signal);
    /// Waits for the program to end and collects what it printed.
    Result Wait();

private:
    void DrainTerminal(int timeoutMs);

    int pid_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's controlling side
    std::string outPath_;
    std::string errPath_;
    std::string terminalOutput_;
};
#endif

#ifdef _WIN32
/// Runs program with a command line given as it is (for cmd.exe, whose own
/// quoting rules the argument quoting of Run would break).
Result RunCommandLine(const std::string& program, const std::string& commandLine,
                      const std::map<std::string, std::string>& env = {});
#endif

/// Reads a whole file; empty when it does not exist.
std::string ReadFile(const std::string& path);

/// Splits text into lines, dropping "\r" before each "\n".
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace process
