// Principal square root of a complex number (real, imaginary), for the filter
// designs.
#pragma once

void ComplexSqrt(double out[2], const double in[2]);
