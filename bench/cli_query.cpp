// yunfanrf-cli query end to end: from starting the program to its exit, against the
// module simulator on a pseudo-terminal with its reply paced at 9600 bit/s. The floor
// is what the reply framing itself costs: the reply's line time (18 bytes at 10 bits,
// 18.75 ms) plus the 100 ms of silence that end it. The program's start alone
// (--version, no port) is measured beside it.
//
//   yf_bench_cli CLI ROUNDS
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    int status = -1;
    QByteArray out;
};

Run runProgram(const QString &program, const QStringList &args)
{
    Run r;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto t0 = BenchClock::now();
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return r;
    r.ms = msBetween(t0, BenchClock::now());
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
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
    const QString cli = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    SimProcess sim;
    if (!sim.start({"--type", "KV", "--slow", "--baud-rate", "9600"})) {
        std::fprintf(stderr, "yf_bench_cli: the simulator did not start\n");
        return 1;
    }
    const QStringList version{QStringLiteral("--version")};
    const QStringList query{QStringLiteral("--port"), sim.pty, QStringLiteral("query")};
    // One run each first, to fill the file cache.
    runProgram(cli, version);
    runProgram(cli, query);

    std::vector<double> queried, started;
    for (int i = 0; i < rounds; ++i) {
        const Run v = runProgram(cli, version);
        const Run q = runProgram(cli, query);
        if (v.status != 0 || q.status != 0 || !q.out.contains("RF Power:1E(20dBm)")) {
            std::fprintf(stderr, "yf_bench_cli: a run failed (exit %d): %s\n", q.status, q.out.constData());
            return 1;
        }
        started.push_back(v.ms);
        queried.push_back(q.ms);
    }
    const double lineMs = 18 * 10 * 1000.0 / 9600; // 18.75 ms
    result("cli_query_ms", medianOf(queried));
    result("cli_query_min_ms", *std::min_element(queried.begin(), queried.end()));
    result("cli_query_max_ms", *std::max_element(queried.begin(), queried.end()));
    result("cli_start_ms", medianOf(started));
    result("cli_floor_ms", lineMs + 100);
    result("cli_rounds", rounds);
    return 0;
}
