#pragma once
// A bar that fills with a value between a minimum and a maximum: solid or
// in blocks, upwards or to the right, with an optional "%p%" text.
#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QRect>
#include <QString>

class CTuvoVerticalProgressBar : public QFrame
{
    Q_OBJECT
public:
    enum BarStyle { Solid = 0, Blocked = 1 };
    enum Orientation { Horizontal = 0, Vertical = 1 };

    explicit CTuvoVerticalProgressBar(QWidget *pParent = nullptr, const char *pszName = nullptr);

    // The range control: the value stays within minimum..maximum.
    int minValue() const { return m_iMinimum; }
    int maxValue() const { return m_iMaximum; }
    int lineStep() const { return m_iLineStep; }
    int pageStep() const { return m_iPageStep; }
    int value() const { return m_iValue; }
    void setRange(int iMinimum, int iMaximum);
    // (value - minimum) * 100 / (maximum - minimum); 0 for an empty range.
    int percentage() const;

    void setBarColor(const QColor &rColor);
    void setBarPixmap(const QPixmap &rPixmap);
    void setBarStyle(BarStyle eStyle);
    void setOrientation(Orientation eOrientation);
    void setTextEnabled(bool bEnabled);
    void setFormat(const QString &rsFormat) { m_sFormat = rsFormat; }
    BarStyle barStyle() const { return m_eStyle; }
    Orientation orientation() const { return m_eOrientation; }
    // The filled part of the contents at the last paint.
    QRect filledRect() const { return m_FilledRect; }
    // The text drawn for the current value: "%p", "%v" and "%m" replaced.
    QString formattedText() const;

    QSize sizeHint() const override;

public slots:
    void setValue(int iValue);
    void advance(int iSteps);

signals:
    void percentageChanged(int iPercentage);

protected:
    void paintEvent(QPaintEvent *pEvent) override;

private:
    void paintSolid(QPainter &rPainter, const QRect &rContents);
    void paintBlocked(QPainter &rPainter, const QRect &rContents);
    void updateSizePolicy();

    int m_iMinimum = 0;
    int m_iMaximum = 100;
    int m_iLineStep = 1;
    int m_iPageStep = 10;
    int m_iValue = 0;
    QPixmap m_BarPixmap;
    QColor m_BarColor;
    QColor m_BarTextColor;
    QColor m_TextColor;
    QRect m_FilledRect;
    BarStyle m_eStyle = Solid;
    Orientation m_eOrientation = Horizontal;
    bool m_bTextEnabled = true;
    QString m_sFormat = QStringLiteral("%p%");
};
