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
    long peakKb = 0;  ///< the most memory the program held at once (POSIX)
    /// Standard output split into lines, without line ends ("\n" or "\r\n").
    std::vector<std::string> OutLines() const;
};

/// How a program is started in the background.
struct Launch {
    /// Set for the child only (an empty value removes a variable).
    std::map<std::string, std::string> env{};
    /// Standard error goes to a pseudo-terminal, whose output is collected
    /// as err (POSIX).
    bool stderrToTerminal = false;
    /// Standard output goes to the same pseudo-terminal (POSIX).
    bool stdoutToTerminal = false;
    /// The terminal's width in columns.
    int terminalColumns = 80;
    /// Where standard output goes instead of a file of the test's own (for
    /// instance a full device); out then stays empty.
    std::string stdoutPath{};
    /// Standard output is a pipe that nobody reads any more, as when the
    /// program's output was piped into a reader that ended (POSIX).
    bool stdoutToClosedPipe = false;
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

/// A program running in the background, its output going to files, so that
/// a test can signal it or end it by force.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& args, const Launch& launch = {});
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

#ifndef _WIN32
    void Signal(int signal);
#endif
    /// Ends the program at once, as kill -9 or TerminateProcess does.
    void Kill();
    /// Waits for the program to end and collects what it printed.
    Result Wait();
    /// What the program has written to standard error so far (not to a
    /// terminal).
    std::string ErrSoFar() const;

private:
#ifdef _WIN32
    void* process_ = nullptr;
#else
    void DrainTerminal(int timeoutMs);

    int pid_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's controlling side
    std::string terminalOutput_;
#endif
    std::string outPath_;
    std::string errPath_;
    bool ownOut_ = true;
};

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
