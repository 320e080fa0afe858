/*
 * Runs the binary as a child process and gives tests the means to judge its printed text and its
 * output files. The child's streams go to two files in the work folder, which are read and deleted
 * once it has ended, so large output cannot block it as a full pipe would. File names are matched
 * by prefix and suffix with digits between, which keeps tests independent of the year.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "support/message_writer.h"

std::vector<std::string> everyYearText() {
    std::vector<std::string> years;
    for (int y = 0; y < 100; ++y) years.push_back(std::string(y < 10 ? "0" : "") + std::to_string(y));
    return years;
}

bool mentionsOutput(const std::string& text, const std::string& prefix, const std::string& suffix) {
    // Goes on one character after each failed match, since the prefix may also occur without
    // digits behind it.
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at + prefix.size() && text.compare(end, suffix.size(), suffix) == 0) return true;
    }
    return false;
}

std::string writtenOutput(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The size test demands at least one character between prefix and suffix, so the two
        // cannot overlap in a short name.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 || !entry.is_regular_file())
            continue;
        const std::string year = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        bool digits = true;
        for (char ch : year) digits = digits && std::isdigit(static_cast<unsigned char>(ch));
        if (digits) return name;
    }
    return {};
}

BinaryRun runKestrin(const std::string& workDir, const std::vector<std::string>& args, int watchdogSeconds) {
    BinaryRun run;
    // The child opens these after its chdir, so workDir has to be absolute, as scratchDir returns
    // it.
    const std::string outPath = workDir + "/.stdout", errPath = workDir + "/.stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise print twice.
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
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(KESTRIN_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Follows the shell's convention: a run ended by signal 14 reports 142, an ordinary exit its
    // own code.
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
    // At the end of the text this yields an empty line, which lets compareLines go on when one
    // text is shorter.
    const size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    std::string line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

}  // namespace

std::string compareLines(const std::string& expected, const std::string& actual) {
    size_t e = 0, a = 0;
    // Runs until both texts are used up, so extra lines on either side show as a difference, as
    // does a missing final LF.
    for (int number = 1; e < expected.size() || a < actual.size(); ++number) {
        const std::string le = lineAt(expected, e), la = lineAt(actual, a);
        if (le != la)
            return "line " + std::to_string(number) + "\n  expected: " + shown(le) + "\n  actual:   " + shown(la);
    }
    return {};
}
