/*
 * Turns successive counter readings into a rate. Each clock reading becomes the start of the next
 * interval, and takeRate hands out a rate only once per sample.
 */
#include "gui/systray/tuvoratemeter.h"

CTuvoRateMeter::CTuvoRateMeter(Clock clock) : m_Clock(std::move(clock))
{
    if (!m_Clock) {
        m_Elapsed.start();
        m_Clock = [this] { return m_Elapsed.elapsed(); };
    }
    m_llStart = m_Clock();
}

void CTuvoRateMeter::addCounter(unsigned long ulCounter)
{
    const auto uCounter = static_cast<uint32_t>(ulCounter);
    const qint64 llNow = m_Clock();
    // A reading of 0 looks the same as no sample, so it only sets the baseline.
    if (m_uLastCounter == 0) {
        m_bFresh = false;
    } else {
        // Samples come about once a second; a shorter gap would only inflate the figure.
        const qint64 llElapsed = llNow - m_llStart;
        const uint32_t uMs = llElapsed < 1000 ? 1000u : static_cast<uint32_t>(llElapsed);
        if (uCounter >= m_uLastCounter)
            m_dRate = static_cast<uint32_t>((uCounter - m_uLastCounter) * 8u) / uMs;
        m_bFresh = true;
    }
    m_llStart = llNow;
    m_uLastCounter = uCounter;
}

double CTuvoRateMeter::takeRate()
{
    if (!m_bFresh)
        return 0;
    m_bFresh = false;
    return m_dRate;
}

void CTuvoRateMeter::reset()
{
    m_uLastCounter = 0;
    m_dRate = 0;
    m_bFresh = false;
}
