/*
 * Runs programs for the tests and hands back their exit code and what they printed. A Background
 * starts the program on construction, with output going to files or, outside Windows, also to a
 * pseudo-terminal or a pipe nobody reads; Wait collects the result and the destructor kills what
 * still runs and removes the temporary files. Run is those steps in one expression. Variables for
 * the program are set in the test process itself by a ScopedEnvironment, inherited at the start
 * and then put back.
 */
#include "Process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include "WindowProbe.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace process {

namespace {

std::string TempPath(const char* what)
{
    // The process id keeps test programs that run side by side apart, the serial number the files
    // of one program: "proc-4242-3-err". The counter is a plain int, so calls belong on one
    // thread.
    static int serial = 0;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
    char dir[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof dir, dir);
    // GetTempPathA returns the needed size when the buffer is too small, so n counts as a length
    // only below sizeof dir. The folder it gives ends in a backslash.
    const std::string base = n > 0 && n < sizeof dir ? std::string(dir, n) : std::string(".\\");
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
#endif
    return base + "proc-" + std::to_string(pid) + "-" + std::to_string(++serial) + "-" + what;
}

#ifdef _WIN32

std::wstring Quote(const std::string& arg)
{
    // Arguments here hold no quotes or trailing backslashes; quoting keeps
    // spaces together.
    return L"\"" + probe::Wide(arg) + L"\"";
}

HANDLE InheritableFile(const std::string& path, bool forWriting)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Sharing for reading and writing lets ErrSoFar open the file while the program still writes
    // to it.
    return CreateFileW(probe::Wide(path).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, forWriting ? CREATE_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

#endif

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::string>& env)
{
    for (const auto& [name, value] : env) {
        const char* old = std::getenv(name.c_str());
        // The old value is noted before it is changed; a variable that was not there is kept as
        // nullopt, so that the destructor removes it again instead of leaving it empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        Set(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : saved_)
        Set(name, value);
}

void ScopedEnvironment::Set(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    // On Windows an empty value removes the variable, which is how nullopt is carried out here.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

// A final line end adds no empty line: "a\r\nb\n" gives "a" and "b", and empty text gives no
// lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Result::OutLines() const
{
    return SplitLines(out);
}

// A file that cannot be opened reads as empty text, the same as an empty file. Binary mode keeps
// "\r\n" as written; SplitLines takes the "\r" off.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ExecutableDir()
{
#ifdef _WIN32
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    const auto slash = path.find_last_of(L"\\/");
    const std::wstring dir = path.substr(0, slash);
    // The first call only measures. With an explicit input length no terminating null is counted,
    // so the string gets exactly n bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, dir.data(), static_cast<int>(dir.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, dir.data(), static_cast<int>(dir.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
#else
    char path[4096];
    // readlink writes no terminating null, so the string below is built from the length n.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the test program's folder");
    const std::string full(path, static_cast<std::size_t>(n));
    return full.substr(0, full.find_last_of('/'));
#endif
}

std::string Sibling(const std::string& name)
{
#ifdef _WIN32
    return ExecutableDir() + "\\" + name + ".exe";
#else
    return ExecutableDir() + "/" + name;
#endif
}

#ifdef _WIN32

namespace {

// Starts a program with its standard output and error going to files.
HANDLE Start(const std::string& program, std::wstring commandLine, const Launch& launch, const std::string& outPath,
             const std::string& errPath)
{
    // This has to live until CreateProcessW, which is given no environment of its own and so
    // passes on this process's. It is undone on a throw as well.
    ScopedEnvironment scoped(launch.env);
    HANDLE out = InheritableFile(outPath, true);
    HANDLE err = InheritableFile(errPath, true);
    HANDLE in = InheritableFile("NUL", false);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the output files for " + program);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(probe::Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // The error is read before the handles are closed, since a later system call may overwrite it.
    const DWORD error = started ? 0 : GetLastError();
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    CloseHandle(pi.hThread);
    // The caller owns this handle and must close it.
    return pi.hProcess;
}

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::wstring commandLine = Quote(program);
    for (const std::string& arg : args)
        commandLine += L" " + Quote(arg);
    return commandLine;
}

}  // namespace

// Only a temporary output file is owned: it is read into the result and removed at the end. A file
// named in stdoutPath stays for the caller, and Result::out is then empty.
Background::Background(const std::string& program, const std::vector<std::string>& args, const Launch& launch)
    : outPath_(launch.stdoutPath.empty() ? TempPath("out") : launch.stdoutPath), errPath_(TempPath("err")),
      ownOut_(launch.stdoutPath.empty())
{
    process_ = Start(program, CommandLine(program, args), launch, outPath_, errPath_);
}

Background::~Background()
{
    if (process_) {
        TerminateProcess(process_, 1);
        // Termination is not immediate, and the files cannot be removed while the program holds
        // them open, hence the wait.
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
    }
    if (ownOut_)
        std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

void Background::Kill()
{
    TerminateProcess(process_, 1);
}

Result Background::Wait()
{
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    // The destructor takes null to mean there is nothing left to end or close, so Wait is for one
    // call only.
    process_ = nullptr;
    Result result;
    // A fault's code turns negative as an int: 0xC0000005 becomes -1073741819.
    result.exitCode = static_cast<int>(code);
    if (ownOut_)
        result.out = ReadFile(outPath_);
    result.err = ReadFile(errPath_);
    return result;
}

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env)
{
    return Background(program, args, {.env = env}).Wait();
}

Result RunCommandLine(const std::string& program, const std::string& commandLine,
                      const std::map<std::string, std::string>& env)
{
    const std::string outPath = TempPath("out");
    const std::string errPath = TempPath("err");
    // The command line goes through as given, without Quote, so the caller writes the program's
    // name and all quoting into it.
    const HANDLE process = Start(program, probe::Wide(commandLine), {.env = env}, outPath, errPath);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    Result result;
    result.exitCode = static_cast<int>(code);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

#else

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env)
{
    // The temporary lives to the end of the expression, so Wait has read the files before the
    // destructor removes them.
    return Background(program, args, {.env = env}).Wait();
}

#endif

#ifndef _WIN32

Background::Background(const std::string& program, const std::vector<std::string>& args, const Launch& launch)
    : outPath_(launch.stdoutPath.empty() ? TempPath("out") : launch.stdoutPath), errPath_(TempPath("err")),
      ownOut_(launch.stdoutPath.empty())
{
    ScopedEnvironment scoped(launch.env);
    int terminalSide = -1;
    if (launch.stderrToTerminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(launch.terminalColumns);
        if (openpty(&terminal_, &terminalSide, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
    }
    // Close-on-exec keeps both original ends out of the program; only the copy made on descriptor
    // 1 survives. Once this process closes its ends below, the pipe has no reader and a write to
    // it fails.
    int pipeEnds[2] = {-1, -1};
    if (launch.stdoutToClosedPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // stdoutToTerminal counts only together with stderrToTerminal, and goes before the closed
    // pipe. In either case no output file is made, so Result::out stays empty.
    if (launch.stderrToTerminal && launch.stdoutToTerminal)
        posix_spawn_file_actions_adddup2(&actions, terminalSide, 1);
    else if (launch.stdoutToClosedPipe)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (launch.stderrToTerminal)
        posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, the program's side of the terminal ends with the program, and reading
    // the other side can then report the end.
    if (terminalSide >= 0)
        close(terminalSide);
    for (const int end : pipeEnds) {
        if (end >= 0)
            close(end);
    }
    if (failed)
        throw std::runtime_error("cannot start " + program);
}

Background::~Background()
{
    // Wait leaves -1 here. The test matters, because kill with -1 would signal every process this
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0)
        close(terminal_);
    if (ownOut_)
        std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

// Meant for the time before Wait, while pid_ still names the program.
void Background::Signal(int signal)
{
    kill(pid_, signal);
}

void Background::Kill()
{
    kill(pid_, SIGKILL);
}

void Background::DrainTerminal(int timeoutMs)
{
    pollfd ready{terminal_, POLLIN, 0};
    // The timeout applies to each wait for more output, not to the whole loop, so a program that
    // keeps printing keeps it going.
    while (poll(&ready, 1, timeoutMs) > 0 && (ready.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = read(terminal_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        terminalOutput_.append(buffer, static_cast<std::size_t>(n));
    }
}

Result Background::Wait()
{
    int status = 0;
    rusage usage{};
    // wait4 is used for the resource usage it returns along with the status.
    if (terminal_ < 0) {
        wait4(pid_, &status, 0, &usage);
    } else {
        // Keep the terminal drained, or the program blocks writing to it.
        do
            DrainTerminal(10);
        while (wait4(pid_, &status, WNOHANG, &usage) != pid_);
        // The program's last words may still be in the terminal after it has ended, so they are
        // fetched once more.
        DrainTerminal(50);
    }
    pid_ = -1;
    Result result;
    // A death by signal is told as shells tell it: SIGSEGV, number 11, gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakKb = usage.ru_maxrss;
    if (ownOut_)
        result.out = ReadFile(outPath_);
    result.err = terminal_ >= 0 ? terminalOutput_ : ReadFile(errPath_);
    return result;
}

#endif

// Reads the file from its start each time, so a later call returns the earlier text too. With
// standard error on a terminal there is no such file and the answer is empty.
std::string Background::ErrSoFar() const
{
    return ReadFile(errPath_);
}

}  // namespace process
