#pragma once
// The throughput of the last 56 seconds as a curve, in percent of the line
// rate. The plot hangs 55 pixels left of the label so that its left axis is
// cut off. The newest 56 samples are always one contiguous slice of a fixed
// buffer of 112 (each value is written twice, 56 apart), which the curve
// reads in place: a sample costs two stores and no copy.
#include <QLabel>

#include <array>

class CTuvoVerticalProgressBar;
class QwtPlot;
class QwtPlotCurve;

class CTuvoHistoryPlot : public QLabel
{
public:
    static constexpr int s_iPoints = 56;

    CTuvoHistoryPlot(QWidget *pParent, const char *pszName);

    void setMaximumRate(unsigned uKbitPerSecond) { m_uMaximumRate = uKbitPerSecond; }
    void setBar(CTuvoVerticalProgressBar *pBar) { m_pBar = pBar; }
    void addSample(double dKbitPerSecond);
    // Moves the bar to the newest sample and redraws.
    void refresh();
    void clear();

    QwtPlot *plot() const { return m_pPlot; }
    QwtPlotCurve *curve() const { return m_pCurve; }
    // The newest sample, in percent.
    double newest() const { return m_Y[static_cast<size_t>(m_iSampleCount - 1)]; }
    const double *yBuffer() const { return m_Y.data(); }

private:
    void giveCurve();

    CTuvoVerticalProgressBar *m_pBar = nullptr;
    unsigned m_uMaximumRate = 0;
    QwtPlotCurve *m_pCurve = nullptr;
    QwtPlot *m_pPlot = nullptr;
    int m_iSampleCount = s_iPoints;
    int m_iWindowStart = 0;
    std::array<double, s_iPoints> m_X{};
    std::array<double, 2 * s_iPoints> m_Y{};
};
