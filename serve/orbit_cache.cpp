/*
 * Shares reference orbits, and the tables built around them, between tiles that need the same
 * ones. reference() asks obtain() for the table; on a miss the table's computation asks obtain()
 * for the orbit, which is computed if it is missing too. One mutex guards the map, the recency
 * list and the byte total, but is released during a computation, while a placeholder entry makes
 * others wait for the result. Values are handed out as shared pointers, so evicting one does not
 * take it from a tile still using it.
 */
#include "serve/orbit_cache.h"

#include "formats/picture_description.h"
#include "view/strict_number.h"

#include <chrono>

namespace moravel::serve {

// Enters the map as a placeholder; value, bytes and recent mean something only once computing is
// false. Only finished entries have a place in m_recent.
struct OrbitCache::Entry {
    bool computing = true;
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
    std::list<std::string>::iterator recent;
};

namespace {

// How often a tile waiting for an orbit looks at its own stop flag.
constexpr auto kStopLook = std::chrono::milliseconds(20);

std::string pointText(mpfr_srcptr value)
{
    // The reference point rounded to the precision, exactly, in hexadecimal.
    mpfr_exp_t exponent = 0;
    // Zero digits asks MPFR for as many as give the value back exactly. The digits carry no point,
    // so the exponent is needed: 1 and 16 differ in it alone.
    char *digits = mpfr_get_str(nullptr, &exponent, 16, 0, value, MPFR_RNDN);
    std::string text = std::string(digits) + "p" + std::to_string(exponent);
    mpfr_free_str(digits);
    return text;
}

// The size charged against the cache's limit: 1000 main values and no critical ones, as double,
// count as 1000 * 2 * 8 = 16000 bytes.
template <typename Real> std::size_t orbitBytes(const deep::ReferenceOrbits<Real> &orbits)
{
    return (orbits.main.re.size() + orbits.critical.re.size()) * 2 * sizeof(Real);
}

} // namespace

OrbitCache::OrbitCache(std::size_t bytes, Metrics &metrics) : m_limit(bytes), m_metrics(metrics) {}

// boundExponent is left out on purpose: reference() adds it to the table's key only, so tables
// with different bounds can share one orbit.
std::string OrbitCache::orbitKey(const deep::DeepSetup &setup)
{
    const deep::DeepView &v = setup.view;
    std::string key = std::string(deep::formName(setup.form)) + "/" + kindName(v.kind) + "/";
    if (v.kind == kJulia)
        key += exactRealText(v.re_c) + "," + exactRealText(v.im_c) + "/";
    key += std::to_string(v.iterations) + "/" + exactRealText(v.location.escape) + "/"
           + std::to_string(setup.precision) + "/" + pointText(setup.referenceRe->get()) + ","
           + pointText(setup.referenceIm->get());
    return key;
}

// Returns a finished value, waits for one being computed, or computes it here. computed becomes
// true only if this call stored the value. The result is null if the caller was stopped while
// waiting or compute gave nothing.
template <typename Compute>
std::shared_ptr<const void> OrbitCache::obtain(const std::string &key, const std::atomic<bool> *stop, bool &computed,
                                               Compute compute)
{
    computed = false;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            break;
        const std::shared_ptr<Entry> entry = found->second;
        if (!entry->computing) {
            m_recent.splice(m_recent.begin(), m_recent, entry->recent);
            return entry->value;
        }
        if (stop && stop->load(std::memory_order_relaxed))
            return nullptr;
        // Raising a stop flag does not signal m_finished, hence the time limit. The key is then
        // looked up afresh, since the entry may have been erased and this caller must take over.
        m_finished.wait_for(lock, kStopLook);
    }
    auto entry = std::make_shared<Entry>();
    m_entries.emplace(key, entry);
    // Has to be released here: computing a table calls obtain() again, which locks the same mutex.
    lock.unlock();
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
    try {
        value = compute(bytes);
    } catch (...) {
        lock.lock();
        // A placeholder left behind would keep later callers waiting for a value that never comes.
        m_entries.erase(key);
        m_finished.notify_all();
        throw;
    }
    lock.lock();
    if (!value) {
        m_entries.erase(key);  // stopped: the next tile that needs it computes it
    } else {
        computed = true;
        entry->computing = false;
        entry->value = value;
        entry->bytes = bytes;
        m_recent.push_front(key);
        entry->recent = m_recent.begin();
        m_bytes += bytes;
        // Comes after the entry is fully listed, because it may evict this very entry: with a
        // limit of 100 bytes, one of 150 goes at once, yet its value is still returned.
        evictLocked();
    }
    m_finished.notify_all();
    return value;
}

// Call with m_mutex held. Drops the least recently used first: sizes 40, 50 and 30 from front to
// back under a limit of 100 lose the 30 and leave 90. Entries being computed are not in m_recent
// and so stay.
void OrbitCache::evictLocked()
{
    while (m_bytes > m_limit && !m_recent.empty()) {
        const auto found = m_entries.find(m_recent.back());
        m_bytes -= found->second->bytes;
        m_entries.erase(found);
        m_recent.pop_back();
    }
}

template <typename Real>
std::shared_ptr<const deep::DeepReference<Real>> OrbitCache::reference(const deep::DeepSetup &setup,
                                                                       const std::atomic<bool> *stop)
{
    using Orbits = deep::ReferenceOrbits<Real>;
    const std::string orbitName = orbitKey(setup);
    const std::string tableName = orbitName + "/b" + std::to_string(setup.boundExponent);
    bool tableComputed = false;
    auto value = obtain(tableName, stop, tableComputed, [&](std::size_t &bytes) -> std::shared_ptr<const void> {
        bool orbitComputed = false;
        const auto start = std::chrono::steady_clock::now();
        auto orbits = std::static_pointer_cast<const Orbits>(
            obtain(orbitName, stop, orbitComputed, [&](std::size_t &orbitSize) -> std::shared_ptr<const void> {
                Orbits computed = deep::referenceOrbits<Real>(setup, stop);
                // An empty orbit means the computation was stopped; null keeps it out of the
                // cache.
                if (computed.main.re.empty())
                    return nullptr;
                orbitSize = orbitBytes(computed);
                return std::make_shared<const Orbits>(std::move(computed));
            }));
        if (!orbits)
            return nullptr;
        if (orbitComputed)
            m_metrics.orbitComputed(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        else
            m_metrics.orbitCacheHit();
        auto built = std::make_shared<const deep::DeepReference<Real>>(deep::referenceAround(setup, *orbits));
        m_metrics.orbitTableBuilt();
        bytes = built->bytes();
        return built;
    });
    // The lambda has already counted an orbit or a hit if it built the table, so a successful call
    // counts exactly one of the two.
    if (value && !tableComputed)
        m_metrics.orbitCacheHit();
    return std::static_pointer_cast<const deep::DeepReference<Real>>(value);
}

std::shared_ptr<const deep::DeepReference<double>> OrbitCache::doubleReference(const deep::DeepSetup &setup,
                                                                               const std::atomic<bool> *stop)
{
    return reference<double>(setup, stop);
}

std::shared_ptr<const deep::DeepReference<long double>>
OrbitCache::extendedReference(const deep::DeepSetup &setup, const std::atomic<bool> *stop)
{
    return reference<long double>(setup, stop);
}

std::shared_ptr<const deep::DeepReference<deep::WideReal>>
OrbitCache::wideReference(const deep::DeepSetup &setup, const std::atomic<bool> *stop)
{
    return reference<deep::WideReal>(setup, stop);
}

OrbitCacheGauges OrbitCache::gauges() const
{
    const std::lock_guard lock(m_mutex);
    // Counts finished entries only; a computation under way adds neither bytes nor an entry.
    return {m_bytes, m_recent.size()};
}

} // namespace moravel::serve
