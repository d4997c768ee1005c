/*
 * Caps check box and option button indicators at the height of their widget. One proxy style,
 * shared by those buttons found in the window at the time of the call, asks the base style for
 * each size and lowers it where needed.
 */
#include "fitted_indicators.h"

#include <QApplication>
#include <QCheckBox>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <algorithm>

namespace
{

class FittedIndicatorStyle : public QProxyStyle
{
public:
    // Follows the style the application uses, whatever it is on this desktop.
    explicit FittedIndicatorStyle(QObject* owner)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
        // QWidget::setStyle takes no ownership, so the window has to keep the style alive.
        setParent(owner);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        const int size = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            // Width is capped by height too, keeping a square indicator square: 14 in a 13 pixel
            // button gives 13 both ways.
            return widget && widget->height() > 0 ? std::min(size, widget->height()) : size;
        default:
            return size;
        }
    }
};

} // namespace

void fitIndicators(QWidget& window)
{
    auto* style = new FittedIndicatorStyle(&window);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            button->setStyle(style);
    }
}
