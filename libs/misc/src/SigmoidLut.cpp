// The sigmoid table: built under a lock, published through an atomic flag.
#include "misc/SigmoidLut.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{

// Keeps one process-wide table of the sigmoid over 0 to range and interpolates in it. The first
// InitSigmoidTable call fixes the size, and GetSigmoidTable builds the default table if none
// exists. Readers take no lock, so use of the returned view must end before FreeSigmoidTable runs.
struct TableState
{
    std::mutex lock;
    std::atomic<bool> built{false};
    std::vector<double> values;
    SigmoidTable view{nullptr, 0, 0, 0};
};

TableState& State()
{
    static TableState* state = new TableState; // outlives the exit handlers
    return *state;
}

} // namespace

void InitSigmoidTable(int entries, double range)
{
    TableState& s = State();
    if (s.built.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(s.lock);
    // Another thread may have built the table while this one waited for the lock.
    if (s.built.load(std::memory_order_relaxed))
        return;
    if (entries < 1 || !(range > 0))
    {
        entries = kSigmoidEntries;
        range = kSigmoidRange;
    }
    // Entry 0 to entry entries, plus a duplicate of the last so that i + 1 stays in bounds if
    // rounding lifts u to entries.
    s.values.resize(size_t(entries) + 2);
    for (int i = 0; i <= entries; ++i)
        s.values[i] = 1.0 / (1.0 + std::exp(-i * range / entries));
    s.values[size_t(entries) + 1] = s.values[entries];
    s.view = SigmoidTable{s.values.data(), entries, range, entries / range};
    // Registers the exit handler once, even when the table is freed and rebuilt.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&FreeSigmoidTable); });
    // Must come last: a reader that sees the flag also sees the finished view.
    s.built.store(true, std::memory_order_release);
}

const SigmoidTable& GetSigmoidTable()
{
    TableState& s = State();
    if (!s.built.load(std::memory_order_acquire))
        InitSigmoidTable();
    return s.view;
}

double Sigmoid(double x)
{
    const SigmoidTable& t = GetSigmoidTable();
    const double ax = std::fabs(x);
    // The negated test also catches NaN, which returns 1.
    if (!(ax < t.range))
        return x < 0 ? 0.0 : 1.0;
    const double u = ax * t.step;
    const int i = static_cast<int>(u);
    const double f = u - i;
    const double v = f * t.values[i + 1] + (1 - f) * t.values[i];
    // Negative x uses the symmetry sigmoid(-x) = 1 - sigmoid(x).
    return x >= 0 ? v : 1 - v;
}

void FreeSigmoidTable()
{
    TableState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.built.store(false, std::memory_order_release);
    s.values.clear();
    s.values.shrink_to_fit();
    s.view = SigmoidTable{nullptr, 0, 0, 0};
}
