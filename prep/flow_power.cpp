#include "prep/flow_power.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

double exact_power(double s) { return s == 1 ? 1 : std::pow(s, 1.5); }

#if defined(__x86_64__)

bool has_avx2_fma() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

// Returns how many leading values it computed (a multiple of 4).
__attribute__((target("avx2,fma"))) std::size_t flow_power_avx2(const double* s, double* d, std::size_t n) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d margin = _mm256_set1_pd(0.487);
  const __m256d largest_base = _mm256_set1_pd(4294967296.0);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256i exponent_mask = _mm256_set1_epi64x(0x7ff0000000000000);
  const __m256i mantissa_mask = _mm256_set1_epi64x(0x000fffffffffffff);
  const __m256i ulp_shift = _mm256_set1_epi64x(std::int64_t{52} << 52);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(s + i);
    // sqrt(v) = q + q_low, with v - q^2 exact through the fused operation.
    const __m256d q = _mm256_sqrt_pd(v);
    const __m256d rest = _mm256_fnmadd_pd(q, q, v);
    const __m256d q_low = _mm256_div_pd(rest, _mm256_mul_pd(two, q));
    // v * sqrt(v) = p + low, p the rounded product of v and q.
    const __m256d p = _mm256_mul_pd(v, q);
    const __m256d low = _mm256_fmadd_pd(v, q_low, _mm256_fmsub_pd(v, q, p));
    const __m256d r = _mm256_add_pd(p, low);
    // How far the exact power lies from r, against one unit of r's last
    // place; just above a power of two the unit below is half as large, so
    // such an r is left to pow.
    const __m256d off = _mm256_andnot_pd(sign, _mm256_add_pd(_mm256_sub_pd(p, r), low));
    const __m256i bits = _mm256_castpd_si256(r);
    const __m256d ulp = _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_and_si256(bits, exponent_mask), ulp_shift));
    const __m256i on_power_of_two = _mm256_cmpeq_epi64(_mm256_and_si256(bits, mantissa_mask), zero);
    __m256d kept = _mm256_andnot_pd(_mm256_castsi256_pd(on_power_of_two),
                                    _mm256_cmp_pd(off, _mm256_mul_pd(margin, ulp), _CMP_LE_OQ));
    kept = _mm256_and_pd(kept, _mm256_cmp_pd(v, largest_base, _CMP_LT_OQ));
    // 1 to any power is exactly 1, and r is exactly 1 there.
    kept = _mm256_or_pd(kept, _mm256_cmp_pd(v, one, _CMP_EQ_OQ));
    _mm256_storeu_pd(d + i, r);
    const int kept_lanes = _mm256_movemask_pd(kept);
    if (kept_lanes == 0xf) continue;
    for (int lane = 0; lane < 4; ++lane) {
      if (!(kept_lanes & (1 << lane))) d[i + lane] = exact_power(s[i + lane]);
    }
  }
  return i;
}

#endif

}  // namespace

void flow_power(const double* s, double* d, std::size_t n) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (has_avx2_fma()) i = flow_power_avx2(s, d, n);
#endif
  for (; i < n; ++i) d[i] = exact_power(s[i]);
}
