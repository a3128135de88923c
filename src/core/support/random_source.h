#pragma once

#include <QtGlobal>

#include <random>

namespace quillmere {

// Uniform random numbers. Production draws from a fresh, unseeded generator; tests seed one.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniformly distributed integer in [minInclusive, maxInclusive].
    virtual qint64 nextInt(qint64 minInclusive, qint64 maxInclusive) = 0;
    // A uniformly distributed real in [0, 1).
    virtual double nextDouble() = 0;

    static RandomSource &system();
};

class Mt19937Random final : public RandomSource {
public:
    Mt19937Random();                        // seeded from std::random_device
    explicit Mt19937Random(quint64 seed);   // repeatable
    qint64 nextInt(qint64 minInclusive, qint64 maxInclusive) override;
    double nextDouble() override;

private:
    std::mt19937_64 m_engine;
};

} // namespace quillmere
