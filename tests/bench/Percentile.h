#pragma once

#include <algorithm>
#include <vector>

namespace voxlet::test {

// The value at fraction `p` (0 to 1) of the sorted figures, nearest rank; 0 when there are none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace voxlet::test
