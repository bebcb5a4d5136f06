// Runs a command and reports the peak memory of it and all its descendants (PSS), so that whole
// programs can be compared: the capture tool, a Playwright run.
//
//   peakmem [--interval MS] COMMAND [ARGS...]
//
// Prints "peak memory (all processes, PSS): N MiB" on standard error and exits with the command's
// exit code (125 when it could not be started).
#include "procmem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    int first = 1;
    int intervalMs = 100;
    if (argc > 2 && std::strcmp(argv[1], "--interval") == 0) {
        intervalMs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || intervalMs <= 0) {
        std::fprintf(stderr, "usage: peakmem [--interval MS] COMMAND [ARGS...]\n");
        return 125;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("peakmem: fork");
        return 125;
    }
    if (child == 0) {
        ::execvp(argv[first], argv + first);
        std::perror("peakmem: exec");
        ::_exit(125);
    }
    int status = 0;
    qint64 peak = 0;
    {
        // The child's tree only: this small process is not part of what is measured.
        PeakSampler sampler(intervalMs, child);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        peak = sampler.peak();
    }
    std::fprintf(stderr, "peak memory (all processes, PSS): %.0f MiB\n", double(peak) / 1048576.0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
