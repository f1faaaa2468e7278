// ReduceAspectRatio: n = 1, 2, 4 ... 4096 against the nearest denominator, tolerance 0.125.
#include "medialib/picture_ratio.h"

#include <cmath>

namespace medialib {

// Tries power-of-two numerators in turn and takes the first that is close enough, not the closest:
// 720x480 (1.5) passes over 4:3, off by 0.167, and stops at 8:5, off by 0.1.
int ReduceAspectRatio(int* x, int* y) {
    if (!x || !y) return 0;
    if (*x == 0 || *y == 0) {
        *x = *y = 0;
        return 0;
    }
    double r = static_cast<double>(*x) / *y;
    for (int n = 1; n <= 4096; n *= 2) {
        double d = std::floor(n / r + 0.5);
        if (d > 0 && std::fabs(n / d - r) < 0.125) {
            *x = n;
            *y = static_cast<int>(d);
            return 1;
        }
    }
    *x = *y = 0;
    return 0;
}

}  // namespace medialib
