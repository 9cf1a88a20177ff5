// Harborly against the smallest Qt Quick Controls window (one ApplicationWindow with a Label, the
// same build): time from the process's start to its first frame, peak memory (RSS), and CPU time
// while idle, each offscreen and on a private Xvfb display. Usage:
//   bench_startup [runs] [idle windows]   (default 11 runs, and 4 windows of 15 s)
// Start-up runs take turns, the order swapped every run; medians are compared. The idle runs are
// the poll loop's real period on the test seams with nothing set up; each window's CPU time is a
// share of one core, and their median is reported.

#include "Median.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Run {
    double frameMs = -1; // from the spawn to the first frame
    double peakMiB = -1;
    std::vector<double> idleMs; // CPU time of each idle window
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::vector<std::string> environmentFor(const std::string &platform, const std::string &display)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
            entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    return env;
}

Run runChild(const std::string &program, const std::vector<std::string> &args,
             const std::vector<std::string> &env)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    const long long start = monotonicNs();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        return {};
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);

    Run run;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "frame") {
            long long at = 0;
            words >> at;
            run.frameMs = double(at - start) / 1e6;
        } else if (word == "idle") {
            for (double ms; words >> ms;)
                run.idleMs.push_back(ms);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.frameMs < 0)
        std::fprintf(stderr, "%s ended badly (status %d)\n", program.c_str(), status);
    run.peakMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return run;
}

// A private Xvfb: it picks a free display number and says which.
struct Xvfb {
    pid_t pid = 0;
    std::string display;

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end may be descriptor 3 itself: closed before the write end takes its place.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char *argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                              "1280x800x24", "-nolisten",  "tcp", nullptr};
        const int spawned =
            posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        display = ":" + number;
        return !number.empty();
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string sibling(const char *argv0, const std::string &name)
{
    std::string self(argv0);
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
    const int windows = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::string minimal = sibling(argv[0], "bench_startup_minimal");
    const std::string harborly = sibling(argv[0], "bench_startup_harborly");

    Xvfb xvfb;
    const bool haveX = xvfb.start();
    if (!haveX)
        std::printf("no Xvfb here: offscreen only\n");

    struct Platform {
        const char *name;
        std::string qpa;
        std::string display;
    };
    std::vector<Platform> platforms{{"offscreen", "offscreen", ""}};
    if (haveX)
        platforms.push_back({"Xvfb", "xcb", xvfb.display});

    for (const Platform &platform : platforms) {
        const auto env = environmentFor(platform.qpa, platform.display);
        std::vector<double> frame[2], peak[2];
        for (int i = 0; i < runs; ++i) {
            for (int k = 0; k < 2; ++k) {
                const int which = (i + k) % 2; // 0 minimal, 1 Harborly; the order alternates
                const Run run = runChild(which ? harborly : minimal, {}, env);
                frame[which].push_back(run.frameMs);
                peak[which].push_back(run.peakMiB);
            }
        }
        const double f0 = median(frame[0]), f1 = median(frame[1]);
        const double p0 = median(peak[0]), p1 = median(peak[1]);
        std::printf("%-9s first frame: minimal %.0f ms, Harborly %.0f ms, ratio %.2f "
                    "(goal <= 1.30)\n",
                    platform.name, f0, f1, f1 / f0);
        std::printf("%-9s peak RSS:    minimal %.1f MiB, Harborly %.1f MiB, ratio %.2f "
                    "(goal <= 1.30)\n",
                    platform.name, p0, p1, p1 / p0);
        std::fflush(stdout);
    }

    if (windows > 0) {
        for (const Platform &platform : platforms) {
            const auto env = environmentFor(platform.qpa, platform.display);
            const std::vector<std::string> idle{"--idle", std::to_string(windows)};
            for (int which = 0; which < 2; ++which) {
                const Run run = runChild(which ? harborly : minimal, idle, env);
                std::vector<double> shares;
                std::string each;
                for (double ms : run.idleMs) {
                    shares.push_back(ms / 15000.0 * 100.0);
                    each += " " + std::to_string(ms).substr(0, std::to_string(ms).find('.') + 2);
                }
                std::printf("%-9s idle CPU, %s: median %.3f %% of one core over %d windows of "
                            "15 s (ms:%s)%s\n",
                            platform.name, which ? "Harborly" : "minimal",
                            shares.empty() ? -1.0 : median(shares), int(run.idleMs.size()),
                            each.c_str(), which ? " (goal <= 0.1 %)" : "");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
