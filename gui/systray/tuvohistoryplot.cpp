/*
 * Keeps the throughput history in a doubled buffer that the Qwt curve reads in place. Each new
 * sample only writes into the buffer and moves the window start by one. refresh redraws and moves
 * the attached bar, and clear empties the buffer.
 */
#include "gui/systray/tuvohistoryplot.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>

#include <algorithm>

#include "gui/systray/tuvoverticalprogressbar.h"

CTuvoHistoryPlot::CTuvoHistoryPlot(QWidget *pParent, const char *pszName) : QLabel(pParent)
{
    if (pszName)
        setObjectName(QString::fromLatin1(pszName));
    setTextFormat(Qt::PlainText);
    // Points sit 4 apart, 0 to 220, which fills the fixed bottom axis scale set below.
    for (int i = 0; i < s_iPoints; ++i)
        m_X[static_cast<size_t>(i)] = 4.0 * i;

    m_pPlot = new QwtPlot(this);
    m_pPlot->setGeometry(-55, 0, 285, 160);
    m_pCurve = new QwtPlotCurve(QStringLiteral("m_lCurve"));
    m_pCurve->setXAxis(QwtPlot::xBottom);
    m_pCurve->setYAxis(QwtPlot::yLeft);
    m_pCurve->setPen(QPen(Qt::white));
    m_pCurve->attach(m_pPlot);
    m_pPlot->setCanvasBackground(QBrush(Qt::black));
    auto *pGrid = new QwtPlotGrid;
    pGrid->setPen(QPen(QColor(Qt::green).darker(200)));
    pGrid->enableXMin(true);
    pGrid->attach(m_pPlot);
    m_pPlot->setAxisScale(QwtPlot::xBottom, 0, 220);
    m_pPlot->setAxisScale(QwtPlot::yLeft, 0, 100);
    giveCurve();
    m_pPlot->replot();
}

void CTuvoHistoryPlot::giveCurve()
{
    // The curve keeps a pointer, not a copy, so it must be given the new start each time the
    // window moves.
    m_pCurve->setRawSamples(m_X.data(), m_Y.data() + m_iWindowStart, s_iPoints);
}

void CTuvoHistoryPlot::addSample(double dKbitPerSecond)
{
    // At 112 samples the window jumps back to 0. Because each value was also stored 56 lower,
    // m_Y[0..55] already holds the newest 56.
    if (m_iSampleCount >= 2 * s_iPoints) {
        m_iWindowStart = 0;
        m_iSampleCount = s_iPoints;
    }
    // For example, 512 kbit/s on a 1024 kbit/s line gives 50. With no line rate the input counts
    // as 0.
    const double dPercent = m_uMaximumRate > 0 ? dKbitPerSecond * 100 / m_uMaximumRate : 0;
    // The new value is the mean of the new percent and the previous newest: 40 then 60 plots 50.
    // This smooths the curve, and with no line rate it halves toward 0.
    const double dValue = std::clamp((dPercent + m_Y[static_cast<size_t>(m_iSampleCount - 1)]) / 2, 0.0, 100.0);
    m_Y[static_cast<size_t>(m_iSampleCount - s_iPoints)] = dValue;
    m_Y[static_cast<size_t>(m_iSampleCount)] = dValue;
    ++m_iSampleCount;
    ++m_iWindowStart;
    giveCurve();
}

void CTuvoHistoryPlot::refresh()
{
    if (m_pBar)
        m_pBar->setValue(static_cast<int>(newest()));
    m_pPlot->replot();
}

void CTuvoHistoryPlot::clear()
{
    if (m_pBar)
        m_pBar->setValue(0);
    // The whole buffer is zeroed, so the first window after clear shows a flat line.
    m_Y.fill(0);
    for (int i = 0; i < s_iPoints; ++i)
        m_X[static_cast<size_t>(i)] = 4.0 * i;
    m_iSampleCount = s_iPoints;
    m_iWindowStart = 0;
    giveCurve();
    m_pPlot->replot();
}
