#include "audio/graph/vector/complex_sqrt.h"

#include <cmath>

void ComplexSqrt(double out[2], const double in[2]) {
    const double re = in[0];
    const double im = in[1];
    if (im == 0.0) {
        // Negative reals go to the positive imaginary axis.
        out[0] = re < 0.0 ? 0.0 : std::sqrt(re);
        out[1] = re < 0.0 ? std::sqrt(-re) : 0.0;
        return;
    }
    if (re == 0.0) {
        const double m = std::sqrt(std::fabs(im) * 0.5);
        out[0] = m;
        out[1] = im > 0.0 ? m : -m;
        return;
    }
    const double r = std::sqrt(std::hypot(re, im));
    const double theta = std::atan2(im, re) * 0.5;
    out[0] = r * std::cos(theta);
    out[1] = r * std::sin(theta);
}
