// The throughput classes of the status window: rate, grouped counter text,
// history plot and bar.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTranslator>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_point_data.h>
#include <qwt_scale_div.h>

#include "gui/systray/tuvocounterdisplayer.h"
#include "gui/systray/tuvohistoryplot.h"
#include "gui/systray/tuvoratemeter.h"
#include "gui/systray/tuvoverticalprogressbar.h"

namespace {

// ---- Rate meter ----

struct RateStep
{
    // Clock time in milliseconds for this sample; the test writes it into llNow, which the meter's
    // clock lambda reads by reference.
    qint64 llAtMs;
    // Running counter handed to addCounter; the meter works on the rise from the previous sample,
    // not on the value itself.
    unsigned long ulCounter;
    double dExpectedRate; // what takeRate answers right after this sample
};

// One named sequence of samples; pszName becomes the gtest parameter name through the lambda at
// the end of INSTANTIATE_TEST_SUITE_P.
struct RateCase
{
    const char *pszName;
    std::vector<RateStep> steps;
};

class RateMeterTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(RateMeterTest, RatesFollowTheCounter)
{
    // The meter is given a lambda that captures llNow by reference, so each assignment below moves
    // the meter's clock without real waiting.
    qint64 llNow = 5000;
    CTuvoRateMeter meter([&llNow] { return llNow; });
    for (const RateStep &rStep : GetParam().steps) {
        llNow = rStep.llAtMs;
        meter.addCounter(rStep.ulCounter);
        EXPECT_DOUBLE_EQ(meter.takeRate(), rStep.dExpectedRate) << "at " << rStep.llAtMs << " ms";
        // takeRate hands a rate out once: a second call straight after gives 0, so each sample's
        // rate is read by only one caller.
        EXPECT_EQ(meter.takeRate(), 0.0) << "taken twice at " << rStep.llAtMs << " ms";
    }
}

// Each expected rate is the counter rise times 8, divided by 1000 and by the gap in whole seconds,
// with the fraction dropped. LongGap rises 1000000 in 2000 ms, giving 1000000*8/1000/2 = 4000,
// while a rise of 1000 in 200 ms counts as one second, giving 8. In WrapReadsAsReset a rise of
// 0xFFF = 4095 in one second gives 32. 0x100000063 is then taken as 0x63 = 99, which is below the
// base, so 32 repeats and 99 becomes the new base.
INSTANTIATE_TEST_SUITE_P(
    Table, RateMeterTest,
    ::testing::Values(
        // The first sample gives no rate; short gaps count as a second.
        RateCase{"ShortGapCountsAsOneSecond", {{5000, 1000, 0}, {5200, 2000, 8}}},
        RateCase{"LongGap", {{5000, 1000, 0}, {7000, 1001000, 4000}}},
        // A modem reset: the old rate once more, then from the new base.
        RateCase{"FallingCounterKeepsRate", {{5000, 1000, 0}, {6000, 11000, 80}, {7000, 500, 80}, {8000, 1500, 8}}},
        // Counts above 32 bits are taken modulo 2^32, so a wrap reads as a reset.
        RateCase{"WrapReadsAsReset",
                 {{5000, 0xFFFFF000ul, 0}, {6000, 0xFFFFFFFFul, 32}, {7000, 0x100000063ul, 32}, {8000, 0x10000044Bul, 8}}},
        RateCase{"SixtyFourBitCountsModulo", {{5000, 0x100000001ul, 0}, {6000, 0x1000003E9ul, 8}}}),
    [](const ::testing::TestParamInfo<RateCase> &rInfo) { return rInfo.param.pszName; });

// After reset the meter has no base, so the jump to 900000 yields no rate; without the reset it
// would read as a rise of 898000 from 2000.
TEST(RateMeter, ResetForgetsTheSample)
{
    qint64 llNow = 0;
    CTuvoRateMeter meter([&llNow] { return llNow; });
    meter.addCounter(1000);
    llNow = 1000;
    meter.addCounter(2000);
    // reset also drops the rate still pending from the 1000 to 2000 step, as the next takeRate
    // shows.
    meter.reset();
    EXPECT_EQ(meter.takeRate(), 0.0);
    llNow = 2000;
    meter.addCounter(900000);
    EXPECT_EQ(meter.takeRate(), 0.0) << "the first sample after a reset is a base";
}

// ---- Counter text ----

TEST(CounterDisplayer, GroupsOfThree)
{
    // Digits are grouped in threes from the right with "." between groups; lower groups keep their
    // leading zeros, so 100000 reads 100.000, and 4294967295 is the largest 32-bit unsigned value.
    const std::vector<std::pair<unsigned long, QString>> cases = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {100000, "100.000"},
        {4294967295ul, "4.294.967.295"}};
    for (const auto &[ulCounter, sText] : cases)
        EXPECT_EQ(CTuvoCounterDisplayer(ulCounter).text(), sText) << ulCounter;
}

class CommaTranslator : public QTranslator
{
public:
    // Answers "," only for the source "." in the CTuvoCounterDisplayer context; the empty string
    // for every other text leaves it untranslated.
    QString translate(const char *pszContext, const char *pszSource, const char *, int) const override
    {
        return QByteArray(pszContext) == "CTuvoCounterDisplayer" && QByteArray(pszSource) == "." ? QStringLiteral(",")
                                                                                                    : QString();
    }
    // No message file is loaded, so the base QTranslator would report itself empty.
    bool isEmpty() const override { return false; }
};

TEST(CounterDisplayer, SeparatorIsTranslated)
{
    CommaTranslator translator;
    // The translator is installed application-wide; the EXPECT does not abort the test, so removal
    // always runs and later tests see "." again.
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(CTuvoCounterDisplayer(1234567).text(), "1,234,567");
    QCoreApplication::removeTranslator(&translator);
}

// ---- History plot ----

std::vector<double> curveY(const CTuvoHistoryPlot &rPlot)
{
    // Copies the curve's y values in sample order, oldest first, so the tests can compare whole
    // curves as vectors.
    std::vector<double> y;
    for (size_t i = 0; i < rPlot.curve()->dataSize(); ++i)
        y.push_back(rPlot.curve()->sample(i).y());
    return y;
}

TEST(HistoryPlot, BuiltAsTheWindowNeedsIt)
{
    QWidget parent;
    CTuvoHistoryPlot plot(&parent, "m_pUpstreamHistoryLabel");
    EXPECT_EQ(plot.objectName(), "m_pUpstreamHistoryLabel");
    EXPECT_EQ(plot.plot()->parentWidget(), &plot);
    EXPECT_EQ(plot.plot()->geometry(), QRect(-55, 0, 285, 160));
    EXPECT_EQ(plot.curve()->title().text(), "m_lCurve");
    EXPECT_EQ(plot.curve()->pen().color(), QColor(Qt::white));
    EXPECT_EQ(plot.plot()->canvasBackground().color(), QColor(Qt::black));
    // The x axis ends at 220 = 55 * 4, the x of the last of 56 points spaced 4 apart; the y axis
    // ends at 100, the limit that points are held to.
    EXPECT_EQ(plot.plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 220);
    EXPECT_EQ(plot.plot()->axisScaleDiv(QwtPlot::yLeft).upperBound(), 100);
    // A fresh plot already holds 56 zero points, so the curve has its full length from the start.
    ASSERT_EQ(plot.curve()->dataSize(), 56u);
    for (size_t i = 0; i < 56; ++i) {
        EXPECT_EQ(plot.curve()->sample(i).x(), 4.0 * static_cast<double>(i));
        EXPECT_EQ(plot.curve()->sample(i).y(), 0.0);
    }
}

// Each new point is (previous newest + sample * 100 / maximum) / 2, then held to 0..100: with
// maximum 1000 and samples of 1000 the share is 100, giving 50, 75, 87.5. The limit comes after
// the mean: with maximum 100 a sample of 1000 gives (0 + 1000) / 2 = 500, shown as 100, and -1000
// gives -500, shown as 0. A maximum of 0 makes every sample count as 0.
TEST(HistoryPlot, EachPointIsTheMeanWithThePrevious)
{
    struct Case
    {
        const char *pszName;
        unsigned uMaximum;
        std::vector<double> samples;
        std::vector<double> expected; // newest points, oldest first
    };
    const std::vector<Case> cases = {
        {"HalfwayEachTime", 1000, {1000, 1000, 1000}, {50, 75, 87.5}},
        {"NoMaximumMovesTowardsZero", 0, {1000, 1000}, {0, 0}},
        {"AboveMaximumIsLimited", 100, {1000, 1000}, {100, 100}},
        {"NegativeIsLimited", 100, {-1000}, {0}}};
    for (const Case &rCase : cases) {
        SCOPED_TRACE(rCase.pszName);
        CTuvoHistoryPlot plot(nullptr, "p");
        plot.setMaximumRate(rCase.uMaximum);
        for (double d : rCase.samples)
            plot.addSample(d);
        const std::vector<double> y = curveY(plot);
        ASSERT_EQ(y.size(), 56u);
        // Only the newest points are compared; the ones before them are still the zeros the plot
        // starts with.
        const std::vector<double> tail(y.end() - static_cast<long>(rCase.expected.size()), y.end());
        EXPECT_EQ(tail, rCase.expected);
    }
}

// Switching the maximum to 0 keeps the history: the points run 50, then 25, then 12.5, halving
// each time since the sample now counts as 0.
TEST(HistoryPlot, MaximumZeroHalvesTowardsZero)
{
    CTuvoHistoryPlot plot(nullptr, "p");
    plot.setMaximumRate(100);
    plot.addSample(100); // 50
    plot.setMaximumRate(0);
    plot.addSample(100);
    plot.addSample(100);
    const std::vector<double> y = curveY(plot);
    EXPECT_EQ(y[55], 12.5);
    EXPECT_EQ(y[54], 25);
}

TEST(HistoryPlot, CurveStaysTheNewest56InPlace)
{
    CTuvoHistoryPlot plot(nullptr, "p");
    plot.setMaximumRate(1000);
    const double *pBuffer = plot.yBuffer();
    std::vector<double> all;
    for (int i = 0; i < 300; ++i) {
        // Rising and falling, so each point differs.
        const double dRate = (i * 37) % 1000;
        plot.addSample(dRate);
        // newest() gives the point the plot itself computed, so the test does not repeat the
        // averaging rule.
        all.push_back(plot.newest());
        const std::vector<double> y = curveY(plot);
        ASSERT_EQ(y.size(), 56u);
        // Until 56 samples are in, the front of the curve is still zeros; after that it is the
        // last 56 points, oldest first.
        std::vector<double> expected(56, 0.0);
        const size_t uHave = std::min<size_t>(all.size(), 56);
        std::copy(all.end() - static_cast<long>(uHave), all.end(), expected.end() - static_cast<long>(uHave));
        ASSERT_EQ(y, expected) << "after " << i + 1 << " samples";
        // The buffer address must stay the same across 300 samples, more than five times the curve
        // length, so the plot never swaps its buffer.
        ASSERT_EQ(plot.yBuffer(), pBuffer);
        // The curve reads the fixed buffer itself, no copy.
        const auto *pData = dynamic_cast<const QwtCPointerData *>(plot.curve()->data());
        ASSERT_NE(pData, nullptr);
        // The curve's y pointer lies between the start of the fixed buffer and 56 places on, so
        // the shown window may sit at an offset inside that buffer.
        ASSERT_GE(pData->yData(), pBuffer);
        ASSERT_LE(pData->yData(), pBuffer + 56);
    }
}

TEST(HistoryPlot, RefreshMovesTheBarAndClearStartsOver)
{
    CTuvoVerticalProgressBar bar;
    CTuvoHistoryPlot plot(nullptr, "p");
    plot.setBar(&bar);
    plot.setMaximumRate(100);
    // Two samples of 100 at maximum 100 give 50 and then 75; the bar takes 75 only when refresh is
    // called.
    plot.addSample(100);
    plot.addSample(100);
    EXPECT_EQ(bar.value(), 0) << "the bar moves on refresh only";
    plot.refresh();
    EXPECT_EQ(bar.value(), 75);
    // clear zeroes the bar and all 56 points, and the next sample is averaged with 0 again, giving
    // 50.
    plot.clear();
    EXPECT_EQ(bar.value(), 0);
    const std::vector<double> y = curveY(plot);
    EXPECT_EQ(y, std::vector<double>(56, 0.0));
    plot.addSample(100);
    EXPECT_EQ(curveY(plot)[55], 50);
}

// ---- Bar ----

TEST(VerticalProgressBar, PercentageOfTheRange)
{
    struct Case
    {
        int iMin, iMax, iValue, iPercent, iValueAfter;
    };
    // The value is held to the range, and the percentage is (value - min) * 100 / (max - min) with
    // the fraction dropped: 0..3 at 2 gives 200 / 3 = 66, and 50..150 at 100 gives 50. An empty
    // range such as 20..20 gives 0 rather than dividing by zero.
    const std::vector<Case> cases = {{0, 100, 0, 0, 0},     {0, 100, 37, 37, 37},  {0, 100, 150, 100, 100},
                                     {0, 100, -5, 0, 0},    {50, 150, 100, 50, 100}, {0, 3, 2, 66, 2},
                                     {20, 20, 20, 0, 20}};
    for (const Case &rCase : cases) {
        CTuvoVerticalProgressBar bar;
        bar.setRange(rCase.iMin, rCase.iMax);
        QSignalSpy spy(&bar, &CTuvoVerticalProgressBar::percentageChanged);
        bar.setValue(rCase.iValue);
        EXPECT_EQ(bar.value(), rCase.iValueAfter) << rCase.iMin << ".." << rCase.iMax << " " << rCase.iValue;
        EXPECT_EQ(bar.percentage(), rCase.iPercent) << rCase.iMin << ".." << rCase.iMax << " " << rCase.iValue;
        // setValue emits percentageChanged exactly once even when the percentage stays the same,
        // as setting 0 on a fresh 0..100 bar shows.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), rCase.iPercent);
    }
}

TEST(VerticalProgressBar, StartsAsARangeControl)
{
    CTuvoVerticalProgressBar bar(nullptr, "bar");
    EXPECT_EQ(bar.objectName(), "bar");
    EXPECT_EQ(bar.minValue(), 0);
    EXPECT_EQ(bar.maxValue(), 100);
    EXPECT_EQ(bar.lineStep(), 1);
    EXPECT_EQ(bar.pageStep(), 10);
    // A fresh bar formats as a percentage; advance adds to the value, so two steps of 30 give 60,
    // and %v and %m then show the value and the maximum.
    EXPECT_EQ(bar.formattedText(), "0%");
    bar.advance(30);
    bar.advance(30);
    EXPECT_EQ(bar.value(), 60);
    bar.setFormat("%v of %m");
    EXPECT_EQ(bar.formattedText(), "60 of 100");
    bar.setOrientation(CTuvoVerticalProgressBar::Vertical);
    bar.resize(35, 110);
    // Vertical, the size hint is 24 by 110 after the resize, with a fixed width and an expanding
    // height.
    EXPECT_EQ(bar.sizeHint(), QSize(24, 110));
    EXPECT_EQ(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(bar.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// Counts the pixels of the bar colour in each painted row of the contents.
int barRows(const QImage &rImage, const QRect &rContents, const QColor &rColor)
{
    // One pixel per row is sampled at the horizontal centre of the contents, so each row counts at
    // most once.
    int iRows = 0;
    for (int y = rContents.top(); y <= rContents.bottom(); ++y)
        if (rImage.pixel(rContents.center().x(), y) == rColor.rgb())
            ++iRows;
    return iRows;
}

TEST(VerticalProgressBar, SolidVerticalFillsFromTheBottom)
{
    CTuvoVerticalProgressBar bar;
    bar.setOrientation(CTuvoVerticalProgressBar::Vertical);
    // Text is off, so no digits are drawn over the sampled column.
    bar.setTextEnabled(false);
    const QColor green = QColor(Qt::green).darker(200);
    bar.setBarColor(green);
    bar.resize(35, 110);
    // Half of 0..100 must paint half the contents' rows, those at the bottom, while the top row
    // stays unpainted.
    bar.setValue(50);
    // filledRect is read after the grab, which paints the bar.
    const QImage image = bar.grab().toImage();
    const QRect contents = bar.contentsRect();
    EXPECT_EQ(barRows(image, contents, green), contents.height() / 2);
    EXPECT_EQ(bar.filledRect().bottom(), contents.bottom());
    EXPECT_EQ(image.pixel(contents.center().x(), contents.bottom()), green.rgb());
    EXPECT_NE(image.pixel(contents.center().x(), contents.top()), green.rgb());
}

TEST(VerticalProgressBar, BlockedDrawsTheValuesShareOfBlocks)
{
    CTuvoVerticalProgressBar bar;
    bar.setOrientation(CTuvoVerticalProgressBar::Vertical);
    bar.setBarStyle(CTuvoVerticalProgressBar::Blocked);
    bar.resize(30, 200);
    const QRect contents = bar.contentsRect();
    // Blocks span the contents width less 4 and are 67% of that tall, each followed by a 2-pixel
    // gap. If the contents were 30 by 200, that gives 26 and 17, (200 - 2) / 19 = 10 blocks fit,
    // 50% draws 5, and the filled rect is 5 * 19 - 2 = 93 high.
    const int iAcross = contents.width() - 4;
    const int iAlong = static_cast<int>(iAcross * 0.67);
    const int iFit = (contents.height() - 2) / (iAlong + 2);
    bar.setValue(50);
    bar.grab();
    const int iBlocks = iFit * 50 / 100;
    EXPECT_EQ(bar.filledRect().width(), iAcross);
    EXPECT_EQ(bar.filledRect().height(), iBlocks * (iAlong + 2) - 2);
    // The blocks end 2 pixels above the bottom of the contents, and no gap follows the top block,
    // hence the -2 in the height.
    EXPECT_EQ(bar.filledRect().bottom(), contents.bottom() - 2);
    bar.setValue(0);
    bar.grab();
    // At 0 no block is drawn, so filledRect is a null rect.
    EXPECT_TRUE(bar.filledRect().isNull());
}

} // namespace
