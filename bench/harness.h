#pragma once
// The timing harness of tavrin-bench: a stopwatch, repeated runs after a
// warm-up, medians, the figure table on standard output and the check of the
// team's targets.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::bench {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double milliseconds() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// How often each figure runs.
struct RunPlan {
    int warmups = 2;
    int runs = 15;
};

// Runs timed() warmups + runs times and returns the milliseconds of the
// counted runs; between() runs untimed after every run (resets, waits).
std::vector<double> measure(const RunPlan &plan, const std::function<void()> &timed,
                            const std::function<void()> &between = {});

// Ours and raw SQLite in turn, run by run, so that both meet the same
// conditions of the machine; between() runs untimed after each run of ours.
struct PairedTimes {
    std::vector<double> ours;
    std::vector<double> raw;
};
PairedTimes measurePaired(const RunPlan &plan, const std::function<void()> &ours,
                          const std::function<void()> &raw, const std::function<void()> &between = {});

double median(std::vector<double> values);

// The machine's load average over the last minute (/proc/loadavg).
double loadAverage();

// One line of the table: the median of our code and of SQLite's C API alone.
struct Figure {
    std::string name;
    double ours = 0;
    std::optional<double> raw;

    std::optional<double> ratio() const;
};

// What the team has promised for a figure: its value, or its ratio to raw
// SQLite, at most a limit; or its value at least a limit (a rate).
struct Target {
    enum class Kind { Value, Ratio, AtLeast };
    std::string figure;
    Kind kind = Kind::Value;
    double limit = 0;
    std::string unit; // "ms", "MB", "x" or "/s"
};

std::vector<Target> teamTargets();

class Report {
public:
    explicit Report(std::ostream &table) : table_(table) {}

    void printHeader();
    // Prints the figure's line at once, so that a run that fails later still
    // leaves the figures it had.
    void add(Figure figure);
    const std::vector<Figure> &figures() const { return figures_; }

    // One line per target: figure, measured, limit, met or missed. Returns
    // the number missed (a target whose figure was not measured counts too,
    // unless onlyMeasured: a run of some figures checks only theirs).
    int printTargets(std::ostream &out, bool onlyMeasured = false) const;

private:
    std::ostream &table_;
    std::vector<Figure> figures_;
};

// Figures as the table writes them: three decimals, or "-".
std::string formatNumber(std::optional<double> value, int decimals = 3);

} // namespace tavrin::bench
