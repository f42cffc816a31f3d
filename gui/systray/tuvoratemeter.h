#pragma once
// Throughput from a growing byte counter: kbit/s between two samples.
// Counters are taken modulo 2^32, as the modem reports them; a counter that
// falls (a modem reset or a wrap) keeps the previous rate for one tick.
#include <QElapsedTimer>

#include <cstdint>
#include <functional>

class CTuvoRateMeter
{
public:
    // Milliseconds on a steady clock; tests give their own.
    using Clock = std::function<qint64()>;

    explicit CTuvoRateMeter(Clock clock = Clock());
    virtual ~CTuvoRateMeter() = default;

    void addCounter(unsigned long ulCounter);
    // The rate once after each new sample, 0 otherwise.
    double takeRate();
    // Forgets the samples; the clock keeps running.
    void reset();

private:
    uint32_t m_uLastCounter = 0; // 0: no sample yet
    Clock m_Clock;
    QElapsedTimer m_Elapsed;
    qint64 m_llStart = 0;
    double m_dRate = 0;
    bool m_bFresh = false;
};
