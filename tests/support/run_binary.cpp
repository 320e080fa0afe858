#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "support/message_writer.h"

std::string runYearText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return std::to_string(utc.tm_year + 1900 - 2000);
}

BinaryRun runKestrin(const std::string& workDir, const std::vector<std::string>& args, int watchdogSeconds) {
    BinaryRun run;
    const std::string outPath = workDir + "/.stdout", errPath = workDir + "/.stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(127);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        alarm(unsigned(watchdogSeconds));   // the alarm survives exec and ends a hung run
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KESTRIN_BINARY));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KESTRIN_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

namespace {

std::string shown(const std::string& line) {
    std::string s;
    for (char ch : line) {
        if (ch == '\r') s += "<CR>";
        else if (ch == '\n') s += "<LF>";
        else s += ch;
    }
    return s;
}

// Lines with their terminating LF kept.
std::string lineAt(const std::string& text, size_t& pos) {
    const size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    std::string line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

}  // namespace

std::string compareLines(const std::string& expected, const std::string& actual) {
    size_t e = 0, a = 0;
    for (int number = 1; e < expected.size() || a < actual.size(); ++number) {
        const std::string le = lineAt(expected, e), la = lineAt(actual, a);
        if (le != la)
            return "line " + std::to_string(number) + "\n  expected: " + shown(le) + "\n  actual:   " + shown(la);
    }
    return {};
}
