#pragma once
// Error-free transformations of doubles: the rounded result of a sum or a product and its exact
// rounding error. The hot loops that use them are compiled twice, with and without the fused
// multiply-add instructions, and chosen by the processor at run time; the results are the same
// bit for bit either way, since every step is exact or correctly rounded.

namespace quorvel::fit {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUORVEL_FMA_TARGET __attribute__((target("avx2,fma")))
#define QUORVEL_HAS_FMA_CLONE 1
#else
#define QUORVEL_FMA_TARGET
#define QUORVEL_HAS_FMA_CLONE 0
#endif
#define QUORVEL_INLINE inline __attribute__((always_inline))

// True when the processor runs the fused multiply-add clones.
bool fmaClonesUsable();

// s + e == a + b exactly.
QUORVEL_INLINE void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// s + e == a + b exactly, when |a| >= |b| or a is 0.
QUORVEL_INLINE void fastTwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    e = b - (s - a);
}

// p + e == a * b exactly (barring underflow).
QUORVEL_INLINE void twoProd(double a, double b, double& p, double& e) {
    p = a * b;
    e = __builtin_fma(a, b, -p);
}

} // namespace quorvel::fit
