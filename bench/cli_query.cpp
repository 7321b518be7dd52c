// yunfanrf-cli query end to end: from starting the program to its exit, against the
// module simulator on a pseudo-terminal with its reply paced at 9600 bit/s. The floor
// is what the reply framing itself costs: the reply's line time (18 bytes at 10 bits,
// 18.75 ms) plus the 100 ms of silence that end it. The program's start alone
// (--version, no port) is measured beside it.
//
//   yf_bench_cli CLI ROUNDS
#include "BenchSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    int status = -1;
    std::string out;
};

Run runProgram(const std::vector<std::string> &args)
{
    Run r;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::vector<std::string> all = args;
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto t0 = BenchClock::now();
    const int rc = posix_spawn(&pid, all.front().c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.ms = msBetween(t0, BenchClock::now());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: yf_bench_cli CLI [ROUNDS]\n");
        return 2;
    }
    const std::string cli = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    SimProcess sim;
    if (!sim.start({"--type", "KV", "--slow", "--baud-rate", "9600"})) {
        std::fprintf(stderr, "yf_bench_cli: the simulator did not start\n");
        return 1;
    }
    const std::string pty = sim.pty.toStdString();
    // One run each first, to fill the file cache.
    runProgram({cli, "--version"});
    runProgram({cli, "--port", pty, "query"});

    std::vector<double> query, start;
    for (int i = 0; i < rounds; ++i) {
        const Run v = runProgram({cli, "--version"});
        const Run q = runProgram({cli, "--port", pty, "query"});
        if (v.status != 0 || q.status != 0 || q.out.find("RF Power:1E(20dBm)") == std::string::npos) {
            std::fprintf(stderr, "yf_bench_cli: a run failed (exit %d): %s\n", q.status, q.out.c_str());
            return 1;
        }
        start.push_back(v.ms);
        query.push_back(q.ms);
    }
    const double lineMs = 18 * 10 * 1000.0 / 9600; // 18.75 ms
    result("cli_query_ms", medianOf(query));
    result("cli_query_min_ms", *std::min_element(query.begin(), query.end()));
    result("cli_query_max_ms", *std::max_element(query.begin(), query.end()));
    result("cli_start_ms", medianOf(start));
    result("cli_floor_ms", lineMs + 100);
    result("cli_rounds", rounds);
    return 0;
}
