/*
 * Draws uniform numbers from one 64-bit Mersenne Twister per object; each draw advances it, so
 * seeded results depend on call order.
 */
#include "random_source.h"

#include <utility>

namespace quillmere {

Mt19937Random::Mt19937Random() : m_engine(std::random_device{}()) {}

Mt19937Random::Mt19937Random(quint64 seed) : m_engine(seed) {}

qint64 Mt19937Random::nextInt(qint64 minInclusive, qint64 maxInclusive) {
    // The distribution requires min <= max: nextInt(9, 3) draws from 3 to 9.
    if (maxInclusive < minInclusive)
        std::swap(minInclusive, maxInclusive);
    std::uniform_int_distribution<qint64> dist(minInclusive, maxInclusive);
    return dist(m_engine);
}

double Mt19937Random::nextDouble() {
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    return dist(m_engine);
}

RandomSource &RandomSource::system() {
    static Mt19937Random instance;
    return instance;
}

} // namespace quillmere
