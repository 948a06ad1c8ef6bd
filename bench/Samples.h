// Latency samples of one measured operation, and their median and maximum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

class Samples {
public:
    void Reserve(std::size_t count) { values.reserve(count); }
    void Add(double value) { values.push_back(value); }
    std::size_t Count() const { return values.size(); }

    double Median() const
    {
        // Without this case, middle - 1 would wrap below zero for an empty set.
        if (values.empty()) {
            return 0.0;
        }
        // Sorting a copy leaves the samples in the order they were added and lets the method be
        // const.
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        // Five samples give sorted[2]; four give the mean of sorted[1] and sorted[2].
        return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    }
    double Max() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }

private:
    std::vector<double> values;
};

}  // namespace bench
