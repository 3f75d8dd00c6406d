// The double form of the deep arithmetic four pixels at a time, on the
// 256-bit vectors of AVX2: every pixel takes exactly the steps of the
// written algorithm (perturbation.h), its arithmetic in the lanes of vector
// operations that round as the scalar ones do, in the same order, without
// fused multiply-adds. What differs from lane to lane (the bilinear step's
// level, the rebase, the repeat search, the end of a pixel) is decided one
// lane at a time between the vector parts; a lane whose pixel ends takes
// the row's next one at once.

#include "deep/perturbation.h"

#include <immintrin.h>

#include <bit>

namespace moravel::deep {
namespace {

constexpr int kLanes = 4;

// The four lanes' values, each read on its own: the scalar parts write them
// one at a time, and a 256-bit load of values just stored in 64-bit pieces
// would wait for the stores to drain instead of taking them.
inline __m256d lanes(const double *v) { return _mm256_set_pd(v[3], v[2], v[1], v[0]); }

using Ar = Arithmetic<double>;

// One lane's pixel, between the vector parts of its steps.
struct Lane {
    bool live = false;
    std::int64_t point = 0;
    std::int64_t m = 0;
    std::int64_t n = 0;
    bool critical = false;
    const Orbit<double> *orbit = nullptr;
    const BilinearTable<double> *table = nullptr;
    double modulus = 0;
    std::int64_t steps = 0;
    std::int64_t bilinearSteps = 0;
    // The repeat search, as perturbation.h keeps it.
    bool searching = true;
    std::int64_t keptM = -1;
    double keptRe = 0, keptIm = 0;
    bool keptCritical = false;
    std::int64_t keptN = 0;
    std::int64_t window = 1;
    std::int64_t inWindow = 0;
};

template <std::int32_t Kind> class Avx2Row {
public:
    explicit Avx2Row(const DeepJob<double> &job) : m_job(job), m_ref(*job.reference)
    {
        m_escape = m_ref.escape;
    }

    bool run()
    {
        int live = 0;
        for (int l = 0; l < kLanes; ++l)
            live += refill(l) ? 1 : 0;
        std::int64_t rounds = 0;
        while (live > 0) {
            if ((++rounds & 255) == 0 && m_job.stops.raised()) {
                addTally();
                return false;
            }
            chooseSteps();
            takeSteps();
            formZ();
            for (int l = 0; l < kLanes; ++l) {
                if (!m_lane[l].live)
                    continue;
                if (settle(l)) {
                    finish(l);
                    if (!refill(l))
                        --live;
                }
            }
        }
        addTally();
        return true;
    }

private:
    void rebase(int l, double zr, double zi)
    {
        Lane &lane = m_lane[l];
        m_dr[l] = zr;
        m_di[l] = zi;
        lane.m = 0;
        if constexpr (Kind == kJulia) {
            lane.critical = true;
            lane.orbit = &m_ref.orbits.critical;
            lane.table = &m_ref.criticalTable;
        }
    }

    // A new pixel in lane l, started as the written algorithm starts it;
    // false when the row has no more. Pixels that end before their first
    // step are finished here.
    bool refill(int l)
    {
        while (m_next < m_job.count) {
            Lane &lane = m_lane[l];
            lane = Lane{};
            lane.live = true;
            lane.searching = m_job.repeatSearch;
            lane.point = m_next++;
            lane.orbit = &m_ref.orbits.main;
            lane.table = &m_ref.mainTable;
            const double deltaRe = m_job.deltaRe[lane.point];
            const double deltaIm = m_job.deltaIm[lane.point];
            m_dr[l] = 0;
            m_di[l] = 0;
            m_cr[l] = 0;
            m_ci[l] = 0;
            if constexpr (Kind == kJulia) {
                m_dr[l] = deltaRe;
                m_di[l] = deltaIm;
            } else {
                m_cr[l] = deltaRe;
                m_ci[l] = deltaIm;
            }
            bool ended = m_job.iterations < 1;
            std::int32_t count = 0;
            if constexpr (Kind == kJulia) {
                const double zr = lane.orbit->re[0] + m_dr[l];
                const double zi = lane.orbit->im[0] + m_di[l];
                lane.modulus = zr * zr + zi * zi;
                if (m_job.iterations >= 1) {
                    if (!(lane.modulus < m_escape)) {
                        ended = true;
                    } else {
                        const double size = m_dr[l] * m_dr[l] + m_di[l] * m_di[l];
                        if (lane.modulus < size || lane.orbit->last() == 0)
                            rebase(l, zr, zi);
                    }
                }
            }
            if (!ended)
                return true;
            end(l, count);
        }
        m_lane[l].live = false;
        return false;
    }

    void end(int l, std::int32_t count)
    {
        const Lane &lane = m_lane[l];
        const auto k = static_cast<std::size_t>(lane.point);
        m_job.counts[k] = count;
        m_job.moduli[k] = static_cast<float>(lane.modulus);
        if (m_job.endRe) {
            m_job.endRe[k] = m_dr[l];
            m_job.endIm[k] = m_di[l];
            m_job.endM[k] = lane.m;
        }
        m_tally.steps += lane.steps;
        m_tally.bilinearSteps += lane.bilinearSteps;
        m_tally.iterations += lane.n;
    }

    void finish(int l) { end(l, m_count[l]); }

    // Each lane's step: the bilinear step's A and B, or the orbit's Z for a
    // perturbation step, and its length.
    void chooseSteps()
    {
        for (int l = 0; l < kLanes; ++l) {
            Lane &lane = m_lane[l];
            m_zr[l] = m_zi[l] = m_ar[l] = m_ai[l] = m_br[l] = m_bi[l] = 0;
            m_bilinear[l] = 0;
            m_length[l] = 0;
            if (!lane.live)
                continue;
            ++lane.steps;
            const int k = m_job.bilinear ? perturbation::bilinearLevel(*lane.table, lane.m,
                                                                       Ar::add(Ar::abs(m_dr[l]), Ar::abs(m_di[l])))
                                         : 0;
            if (k > 0) {
                const std::int64_t j = (lane.m - 1) >> k;
                const Complex<double> &a = lane.table->step(k, j).a;
                m_ar[l] = a.re;
                m_ai[l] = a.im;
                if constexpr (Kind != kJulia) {
                    const Complex<double> &b = lane.table->b(k, j);
                    m_br[l] = b.re;
                    m_bi[l] = b.im;
                }
                m_bilinear[l] = ~std::uint64_t{0};
                m_length[l] = std::int64_t{1} << k;
                ++lane.bilinearSteps;
            } else {
                const auto at = static_cast<std::size_t>(lane.m);
                m_zr[l] = lane.orbit->re[at];
                m_zi[l] = lane.orbit->im[at];
                m_length[l] = 1;
            }
        }
    }

    // Both steps in every lane, in the written order, and the one chosen kept.
    void takeSteps()
    {
        const __m256d dr = lanes(m_dr), di = lanes(m_di);
        const __m256d cr = lanes(m_cr), ci = lanes(m_ci);
        const __m256d zr = lanes(m_zr), zi = lanes(m_zi);
        __m256d pr, pi;
        if constexpr (Kind == kMandelbrot2) {
            const __m256d ar = _mm256_add_pd(_mm256_add_pd(zr, zr), dr);
            const __m256d ai = _mm256_add_pd(_mm256_add_pd(zi, zi), di);
            pr = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(ar, dr), _mm256_mul_pd(ai, di)), cr);
            pi = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ar, di), _mm256_mul_pd(ai, dr)), ci);
        } else {
            const __m256d three = _mm256_set1_pd(3);
            const __m256d tr = _mm256_mul_pd(three, _mm256_sub_pd(_mm256_mul_pd(zr, zr), _mm256_mul_pd(zi, zi)));
            const __m256d zrzi = _mm256_mul_pd(zr, zi);
            const __m256d ti = _mm256_mul_pd(three, _mm256_add_pd(zrzi, zrzi));
            const __m256d gr = _mm256_add_pd(_mm256_mul_pd(three, zr), dr);
            const __m256d gi = _mm256_add_pd(_mm256_mul_pd(three, zi), di);
            const __m256d hr = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(gr, dr), _mm256_mul_pd(gi, di)), tr);
            const __m256d hi = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gr, di), _mm256_mul_pd(gi, dr)), ti);
            pr = _mm256_sub_pd(_mm256_mul_pd(hr, dr), _mm256_mul_pd(hi, di));
            pi = _mm256_add_pd(_mm256_mul_pd(hr, di), _mm256_mul_pd(hi, dr));
            if constexpr (Kind == kMandelbrot3) {
                pr = _mm256_add_pd(pr, cr);
                pi = _mm256_add_pd(pi, ci);
            }
        }
        const __m256d ar = lanes(m_ar), ai = lanes(m_ai);
        __m256d qr = _mm256_sub_pd(_mm256_mul_pd(ar, dr), _mm256_mul_pd(ai, di));
        __m256d qi = _mm256_add_pd(_mm256_mul_pd(ar, di), _mm256_mul_pd(ai, dr));
        if constexpr (Kind != kJulia) {
            const __m256d br = lanes(m_br), bi = lanes(m_bi);
            qr = _mm256_add_pd(qr, _mm256_sub_pd(_mm256_mul_pd(br, cr), _mm256_mul_pd(bi, ci)));
            qi = _mm256_add_pd(qi, _mm256_add_pd(_mm256_mul_pd(br, ci), _mm256_mul_pd(bi, cr)));
        }
        const __m256d bilinear = _mm256_castsi256_pd(_mm256_set_epi64x(
            static_cast<long long>(m_bilinear[3]), static_cast<long long>(m_bilinear[2]),
            static_cast<long long>(m_bilinear[1]), static_cast<long long>(m_bilinear[0])));
        _mm256_store_pd(m_dr, _mm256_blendv_pd(pr, qr, bilinear));
        _mm256_store_pd(m_di, _mm256_blendv_pd(pi, qi, bilinear));
        for (int l = 0; l < kLanes; ++l) {
            Lane &lane = m_lane[l];
            lane.m += m_length[l];
            lane.n += m_length[l];
            if (lane.live) {
                const auto at = static_cast<std::size_t>(lane.m);
                m_zr[l] = lane.orbit->re[at];
                m_zi[l] = lane.orbit->im[at];
            }
        }
    }

    // z = Z_m + delta, |z|^2 and |delta|^2 of every lane.
    void formZ()
    {
        const __m256d dr = lanes(m_dr), di = lanes(m_di);
        const __m256d zr = _mm256_add_pd(lanes(m_zr), dr);
        const __m256d zi = _mm256_add_pd(lanes(m_zi), di);
        _mm256_store_pd(m_zr, zr);
        _mm256_store_pd(m_zi, zi);
        _mm256_store_pd(m_modulus, _mm256_add_pd(_mm256_mul_pd(zr, zr), _mm256_mul_pd(zi, zi)));
        _mm256_store_pd(m_size, _mm256_add_pd(_mm256_mul_pd(dr, dr), _mm256_mul_pd(di, di)));
    }

    // The tests after lane l's step; true when its pixel has ended.
    bool settle(int l)
    {
        Lane &lane = m_lane[l];
        lane.modulus = m_modulus[l];
        if (!(lane.modulus < m_escape)) {
            m_count[l] = static_cast<std::int32_t>(std::min(lane.n - 1, m_job.iterations));
            return true;
        }
        if (lane.modulus < m_size[l] || lane.m == lane.orbit->last())
            rebase(l, m_zr[l], m_zi[l]);
        if (lane.searching) {
            if (lane.m == lane.keptM && lane.critical == lane.keptCritical && Ar::same(m_dr[l], lane.keptRe)
                && Ar::same(m_di[l], lane.keptIm)) {
                const std::int64_t round = lane.n - lane.keptN;
                lane.n += (m_job.iterations - lane.n) / round * round;
                lane.searching = false;
            } else if (++lane.inWindow >= lane.window) {
                lane.keptM = lane.m;
                lane.keptRe = m_dr[l];
                lane.keptIm = m_di[l];
                lane.keptCritical = lane.critical;
                lane.keptN = lane.n;
                lane.window *= 2;
                lane.inWindow = 0;
            }
        }
        if (lane.n >= m_job.iterations) {
            m_count[l] = static_cast<std::int32_t>(m_job.iterations);
            return true;
        }
        return false;
    }

    void addTally()
    {
        // Pixels still in flight when a row stops are not counted.
        if (m_job.tally) {
            m_job.tally->steps += m_tally.steps;
            m_job.tally->bilinearSteps += m_tally.bilinearSteps;
            m_job.tally->iterations += m_tally.iterations;
        }
    }

    const DeepJob<double> &m_job;
    const DeepReference<double> &m_ref;
    double m_escape = 0;
    std::int64_t m_next = 0;
    DeepTally m_tally;
    Lane m_lane[kLanes];
    std::int32_t m_count[kLanes] = {};
    std::int64_t m_length[kLanes] = {};
    alignas(32) double m_dr[kLanes] = {}, m_di[kLanes] = {}, m_cr[kLanes] = {}, m_ci[kLanes] = {};
    alignas(32) double m_zr[kLanes] = {}, m_zi[kLanes] = {};
    alignas(32) double m_ar[kLanes] = {}, m_ai[kLanes] = {}, m_br[kLanes] = {}, m_bi[kLanes] = {};
    alignas(32) std::uint64_t m_bilinear[kLanes] = {};
    alignas(32) double m_modulus[kLanes] = {}, m_size[kLanes] = {};
};

bool avx2Double(const DeepJob<double> &job)
{
    switch (job.kind) {
    case kJulia:
        return Avx2Row<kJulia>(job).run();
    case kMandelbrot2:
        return Avx2Row<kMandelbrot2>(job).run();
    default:
        return Avx2Row<kMandelbrot3>(job).run();
    }
}

bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

} // namespace

// The extended and wide forms are the written algorithm's.
extern const DeepKernel kAvx2DeepKernel{"avx2", hasAvx2, avx2Double, nullptr, nullptr};

} // namespace moravel::deep
