#include "bench/harness.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace tavrin::bench {

std::vector<double> measure(const RunPlan &plan, const std::function<void()> &timed,
                            const std::function<void()> &between)
{
    std::vector<double> counted;
    counted.reserve(static_cast<std::size_t>(plan.runs));
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        const Stopwatch watch;
        timed();
        const double ms = watch.milliseconds();
        if (i >= plan.warmups)
            counted.push_back(ms);
        if (between)
            between();
    }
    return counted;
}

PairedTimes measurePaired(const RunPlan &plan, const std::function<void()> &ours, const std::function<void()> &raw,
                          const std::function<void()> &between)
{
    PairedTimes times;
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        const Stopwatch oursWatch;
        ours();
        const double oursMs = oursWatch.milliseconds();
        if (between)
            between();
        const Stopwatch rawWatch;
        raw();
        const double rawMs = rawWatch.milliseconds();
        if (i >= plan.warmups) {
            times.ours.push_back(oursMs);
            times.raw.push_back(rawMs);
        }
    }
    return times;
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

double median(std::vector<double> values)
{
    if (values.empty())
        throw std::invalid_argument("median of no values");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<double> Figure::ratio() const
{
    if (!raw || *raw <= 0)
        return std::nullopt;
    return ours / *raw;
}

std::vector<Target> teamTargets()
{
    using K = Target::Kind;
    return {
        {"layer-category-first-page", K::Ratio, 1.3, "x"},
        {"layer-page-20000", K::Ratio, 1.3, "x"},
        {"layer-interval-counts", K::Ratio, 1.3, "x"},
        {"layer-update", K::Ratio, 1.3, "x"},
        {"layer-title-search", K::Ratio, 1.3, "x"},
        {"category-click", K::Value, 25, "ms"},
        {"category-click", K::Ratio, 2, "x"},
        {"page-next", K::Value, 5, "ms"},
        {"page-jump", K::Value, 5, "ms"},
        {"tick", K::Value, 5, "ms"},
        {"collection-list-peak-mb", K::Value, 250, "MB"},
        {"interval-counts", K::Value, 20, "ms"},
        {"select-category", K::Value, 200, "ms"},
        {"release-category", K::Value, 200, "ms"},
        {"export-text", K::Value, 150, "ms"},
        {"export-db", K::Value, 300, "ms"},
        {"export-access", K::Value, 1000, "ms"},
        {"export-xlsx", K::Value, 500, "ms"},
        {"clear-all", K::Value, 300, "ms"},
        {"undo-category", K::Value, 200, "ms"},
        {"stats", K::Value, 100, "ms"},
        {"convert", K::Value, 60000, "ms"},
        {"import-holdings", K::Value, 3000, "ms"},
        {"access-isolated-1m-rows", K::Value, 5000, "ms"},
        {"merge", K::Value, 3000, "ms"},
        {"merge-peak-mb", K::Value, 150, "MB"},
        {"import-offer-xlsx", K::Value, 10000, "ms"},
        {"import-offer-xlsx-peak-mb", K::Value, 300, "MB"},
        {"import-offer-marc", K::Value, 10000, "ms"},
        {"duplicates-50k", K::Value, 5000, "ms"},
        {"budget-after-tick", K::Value, 2, "ms"},
        {"import-offer-marc-peak-mb", K::Value, 300, "MB"},
        {"search-all", K::Value, 250, "ms"},
        {"search-all", K::Ratio, 1.5, "x"},
        {"search-select-all", K::Value, 100, "ms"},
        {"search-release-all", K::Value, 100, "ms"},
        {"search-index-build", K::Value, 15000, "ms"},
        {"search-instant-1", K::Value, 20, "ms"},
        {"search-instant-1", K::Ratio, 0.1, "x"},
        {"search-instant-2", K::Value, 20, "ms"},
        {"search-instant-2", K::Ratio, 0.1, "x"},
        {"search-instant-3", K::Value, 20, "ms"},
        {"search-instant-3", K::Ratio, 0.1, "x"},
        {"search-all-indexed", K::Value, 20, "ms"},
        {"search-all-indexed", K::Ratio, 0.1, "x"},
        {"search-indexed-after-tick", K::Value, 20, "ms"},
        {"search-indexed-after-tick", K::Ratio, 0.1, "x"},
        {"server-tick", K::Value, 2, "ms"},
        {"server-select-category", K::Value, 200, "ms"},
        {"server-category-click", K::Value, 25, "ms"},
        {"server-page-jump", K::Value, 5, "ms"},
        {"server-4-clients-ticks-per-s", K::AtLeast, 1000, "/s"},
        {"server-4-clients-slowest-tick", K::Value, 100, "ms"},
        {"server-search-instant-1", K::Value, 30, "ms"},
        {"server-search-instant-2", K::Value, 30, "ms"},
        {"server-search-instant-3", K::Value, 30, "ms"},
    };
}

std::string formatNumber(std::optional<double> value, int decimals)
{
    if (!value)
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *value);
    return buffer;
}

void Report::printHeader()
{
    table_ << "figure\tours_median_ms\traw_sqlite_median_ms\tratio" << std::endl;
}

void Report::add(Figure figure)
{
    table_ << figure.name << '\t' << formatNumber(figure.ours) << '\t' << formatNumber(figure.raw) << '\t'
           << formatNumber(figure.ratio()) << std::endl;
    figures_.push_back(std::move(figure));
}

int Report::printTargets(std::ostream &out, bool onlyMeasured) const
{
    int missed = 0;
    int checked = 0;
    out << "target check (figure, measured, limit, verdict):\n";
    for (const Target &target : teamTargets()) {
        const auto it = std::find_if(figures_.begin(), figures_.end(),
                                     [&](const Figure &f) { return f.name == target.figure; });
        if (onlyMeasured && it == figures_.end())
            continue;
        ++checked;
        std::optional<double> value;
        if (it != figures_.end())
            value = target.kind == Target::Kind::Ratio ? it->ratio() : std::optional<double>(it->ours);
        const bool atLeast = target.kind == Target::Kind::AtLeast;
        const bool met = value && (atLeast ? *value >= target.limit : *value <= target.limit);
        if (!met)
            ++missed;
        const char *what = target.kind == Target::Kind::Ratio ? " (ours/raw)" : "";
        const int decimals = target.limit < 1 ? 2 : target.limit < 10 ? 1 : 0;
        out << "  " << target.figure << what << '\t' << formatNumber(value, 2) << ' ' << target.unit
            << (atLeast ? "\t>= " : "\t<= ")
            << formatNumber(target.limit, decimals) << ' ' << target.unit << '\t'
            << (met ? "met" : value ? "MISSED" : "NOT MEASURED") << '\n';
    }
    out << "  " << missed << " of " << checked << " targets missed\n";
    return missed;
}

} // namespace tavrin::bench
