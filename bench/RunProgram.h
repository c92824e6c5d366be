#pragma once
// Running another program from a benchmark: its wall time, peak memory and exit status.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace dz::bench {

struct RunResult {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs a program to its end with its output thrown away; wall time and the child's own
// peak resident size.
inline RunResult run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull != nullptr) {
            dup2(fileno(devnull), 1);
            dup2(fileno(devnull), 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKilobytes = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace dz::bench
