// The report page in a real browser: headless Chromium loads it with no console message, takes
// a screenshot, and its DOM holds the figures of every system. Skipped with a message where
// Chromium is not installed or cannot start (KESTRIN_BROWSER_TESTS=1 scripts/setup.sh installs it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

// Runs a headless Chromium on a local page with one action (--screenshot=... or --dump-dom);
// standard output and error go to files; returns the exit status.
int chromium(const std::string& dir, const std::string& action, const std::string& page, const std::string& tag) {
    const std::string command = "timeout 90 chromium --headless --disable-gpu --no-first-run "
                                "--disable-background-networking --disable-component-update --disable-sync "
                                "--hide-scrollbars --window-size=1300,3000 --user-data-dir=" + dir + "/profile-" + tag +
                                " --enable-logging=stderr --v=0 " + (geteuid() == 0 ? "--no-sandbox " : "") + action +
                                " file://" + page + " >" + dir + "/" + tag + ".out 2>" + dir + "/" + tag + ".err";
    return std::system(command.c_str());
}

}  // namespace

TEST(QcReportBrowser, ThePageLoadsWithoutConsoleMessagesAndShowsEverySystem) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed: the report page is not checked in a browser "
                        "(KESTRIN_BROWSER_TESTS=1 scripts/setup.sh installs it)";
    const std::string dir = scratchDir("QcReportBrowser");
    const std::string sim = std::string(KRFSIM_BINARY) + " -o " + dir + "/sim.krf --duration 600 --seed 9";
    ASSERT_EQ(std::system(sim.c_str()), 0);
    const BinaryRun run = runKestrin(dir, {"-f", "sim.krf", "--qc", "report.html"});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string page = dir + "/report.html";

    const int dumped = chromium(dir, "--dump-dom", page, "dom");
    const std::string dom = readFile(dir + "/dom.out");
    if (dumped != 0 || dom.empty())
        GTEST_SKIP() << "chromium cannot start here (status " << dumped << "): " << readFile(dir + "/dom.err").substr(0, 400);
    EXPECT_EQ(readFile(dir + "/dom.err").find("CONSOLE"), std::string::npos) << readFile(dir + "/dom.err");
    EXPECT_NE(dom.find("<svg id=\"skyplot\""), std::string::npos);
    EXPECT_NE(dom.find("<svg id=\"timeline\""), std::string::npos);
    EXPECT_NE(dom.find("<svg id=\"clock\""), std::string::npos);
    for (const char letter : std::string("GREJCIS"))
        for (const char* figure : {"sky-", "timeline-", "snr-", "mp-"})
            EXPECT_NE(dom.find(std::string("id=\"") + figure + letter + "\""), std::string::npos) << figure << letter;

    ASSERT_EQ(chromium(dir, "--screenshot=" + dir + "/report.png", page, "shot"), 0) << readFile(dir + "/shot.err");
    EXPECT_EQ(readFile(dir + "/shot.err").find("CONSOLE"), std::string::npos);
    const std::string png = readFile(dir + "/report.png");
    ASSERT_GT(png.size(), 20000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}
