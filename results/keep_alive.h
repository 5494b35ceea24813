#pragma once
// Lets a long loop hand control to the window now and then without paying for
// it per row: the clock is read every few dozen rows and keepAlive() is called
// when about 30 ms have passed since the last call.

#include "results/export.h"

#include <chrono>

namespace tavrin::results {

class KeepAlive {
public:
    explicit KeepAlive(ExportProgress *progress) : progress_(progress) {}

    // Calls keepAlive() at once.
    void now()
    {
        if (!progress_)
            return;
        progress_->keepAlive();
        last_ = Clock::now();
    }

    // One row done.
    void row()
    {
        if (!progress_ || ++rows_ % kRowsPerCheck != 0)
            return;
        if (Clock::now() - last_ >= kInterval)
            now();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kRowsPerCheck = 64;
    static constexpr std::chrono::milliseconds kInterval{30};

    ExportProgress *progress_;
    unsigned rows_ = 0;
    Clock::time_point last_ = Clock::now();
};

} // namespace tavrin::results
