#include "merge/merge_progress.h"

#include <cstdio>
#include <cstdlib>

namespace tavrin::merge {
namespace {

// A positive value in plain decimals (never an exponent) with at most 15
// significant digits, rounded to them, and no trailing zeros.
std::string decimalText(double value)
{
    char scientific[32];
    std::snprintf(scientific, sizeof scientific, "%.14e", value); // d.dddddddddddddde±x
    std::string digits;
    const char *p = scientific;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;

    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
        const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
        whole = digits.substr(0, wholeDigits);
        if (whole.size() < wholeDigits)
            whole.append(wholeDigits - whole.size(), '0');
        if (digits.size() > wholeDigits)
            fraction = digits.substr(wholeDigits);
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return fraction.empty() ? whole : whole + "." + fraction;
}

} // namespace

std::string mergeProgressText(std::size_t index, std::size_t count)
{
    if (count == 0)
        return {};
    const float percent = static_cast<float>((static_cast<double>(index) + 1.0) * 100.0 / static_cast<double>(count));
    std::string text = decimalText(static_cast<double>(percent));
    const auto dot = text.find('.');
    text.resize(std::min(text.size(), dot == std::string::npos ? std::size_t{3} : dot + 3));
    return text + "%";
}

} // namespace tavrin::merge
