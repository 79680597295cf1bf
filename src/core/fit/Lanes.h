#pragma once
// Eight doubles side by side, and the error-free steps on them, for the compensated sums of the
// fit. One body serves every clone of a loop; only the fused multiply-subtract differs, and it is
// exact in each, so every clone gives the same bits.

#include <cstring>

#include "fit/TwoSum.h"

// Every function here is inlined into its caller, so the vector's passing convention never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quorvel::fit {

typedef double Lanes8 __attribute__((vector_size(64)));

QUORVEL_INLINE Lanes8 load8(const double* p) {
    Lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QUORVEL_INLINE void store8(double* p, Lanes8 v) {
    std::memcpy(p, &v, sizeof v);
}

QUORVEL_INLINE Lanes8 splat8(double x) {
    return Lanes8{x, x, x, x, x, x, x, x};
}

// a * b - p, rounded once; the clones compiled for fused multiply-add turn the loop into one or
// two instructions.
struct PlainOps {
    static QUORVEL_INLINE Lanes8 fms(Lanes8 a, Lanes8 b, Lanes8 p) {
        Lanes8 r;
        for (int l = 0; l < 8; ++l)
            r[l] = __builtin_fma(a[l], b[l], -p[l]);
        return r;
    }
    // a * b + c, rounded once.
    static QUORVEL_INLINE Lanes8 fma(Lanes8 a, Lanes8 b, Lanes8 c) {
        Lanes8 r;
        for (int l = 0; l < 8; ++l)
            r[l] = __builtin_fma(a[l], b[l], c[l]);
        return r;
    }
};
using FmaOps = PlainOps;
using Avx512Ops = PlainOps;

// (s, c) += y * (th + tl), each lane on its own: the product's error exactly, the sum's by a
// two-sum, the low part's product far below the result's last digit.
template <class Ops>
QUORVEL_INLINE void addProduct8(Lanes8& s, Lanes8& c, Lanes8 y, Lanes8 th, Lanes8 tl) {
    const Lanes8 p = y * th;
    const Lanes8 e = Ops::fms(y, th, p);
    const Lanes8 t = s + p;
    const Lanes8 bb = t - s;
    const Lanes8 r = (s - (t - bb)) + (p - bb);
    s = t;
    c = c + Ops::fma(y, tl, r + e);
}

// (s, c) += (xh + xl) * (ah + al).
template <class Ops>
QUORVEL_INLINE void addProductDD8(Lanes8& s, Lanes8& c, Lanes8 xh, Lanes8 xl, Lanes8 ah, Lanes8 al) {
    const Lanes8 p = xh * ah;
    const Lanes8 e = Ops::fms(xh, ah, p) + (xh * al + xl * ah);
    const Lanes8 t = s + p;
    const Lanes8 bb = t - s;
    const Lanes8 r = (s - (t - bb)) + (p - bb);
    s = t;
    c = c + (r + e);
}

// (s, c) += (h + lo).
QUORVEL_INLINE void addPair8(Lanes8& s, Lanes8& c, Lanes8 h, Lanes8 lo) {
    const Lanes8 t = s + h;
    const Lanes8 bb = t - s;
    const Lanes8 r = (s - (t - bb)) + (h - bb);
    s = t;
    c = c + (r + lo);
}

// Defines NAME##Plain, NAME##Fma and NAME##Avx512 from the template NAME##Body<Ops>, and NAME(...)
// choosing among them for the processor.
#define QUORVEL_LANE_CLONES(NAME, PARAMS, ARGS)                                                          \
    void NAME##Plain PARAMS { NAME##Body<PlainOps> ARGS; }                                              \
    QUORVEL_FMA_TARGET void NAME##Fma PARAMS { NAME##Body<FmaOps> ARGS; }                               \
    QUORVEL_AVX512_TARGET void NAME##Avx512 PARAMS { NAME##Body<Avx512Ops> ARGS; }                      \
    void NAME PARAMS {                                                                                  \
        switch (fitClone()) {                                                                           \
        case Clone::Avx512: NAME##Avx512 ARGS; break;                                                   \
        case Clone::Fma: NAME##Fma ARGS; break;                                                         \
        default: NAME##Plain ARGS; break;                                                               \
        }                                                                                               \
    }

} // namespace quorvel::fit
