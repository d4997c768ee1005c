// Both windows at a scale factor of 2, as on a high-density screen: the layout is the same in
// device-independent pixels, drawn at twice the pixels, and every text and indicator fits the
// control that shows it.
#include "support/window_fixture.h"
#include "terminal/term.h"
#include "terminal/terminal_launcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>

namespace
{

// Why a control's text is cut off, or empty when it is not: the text is drawn as the control
// draws it, at twice the pixels, onto a canvas larger than its area, and no ink may fall
// outside the area. (A line's box may overhang by its empty leading without cutting a glyph.)
QString clipped(const QWidget& control, const QRect& area, const QString& text, int flags)
{
    constexpr int margin = 40, scale = 2;
    QImage canvas((area.size() + QSize(2 * margin, 2 * margin)) * scale,
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setFont(control.font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(margin, margin), area.size()), flags | Qt::TextDontClip, text);
    painter.end();

    const QRect inside(QPoint(margin, margin) * scale, area.size() * scale);
    int outside = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
            outside += qAlpha(row[x]) > 64 && !inside.contains(x, y);
    }
    if (outside == 0)
        return {};
    return QStringLiteral("%1 \"%2\": %3 pixels of ink outside %4x%5")
        .arg(control.objectName(), text)
        .arg(outside)
        .arg(area.width())
        .arg(area.height());
}

QStringList clippedTexts(const QWidget& window)
{
    QStringList found;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        const int flags = label->alignment() | (label->wordWrap() ? Qt::TextWordWrap : 0);
        found << clipped(*label, label->contentsRect(), label->text(), flags);
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect area =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        found << clipped(*button, area, button->text(), Qt::AlignCenter | Qt::TextWordWrap);
    }
    for (const QCheckBox* box : window.findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        found << clipped(*box, area, box->text(), Qt::AlignVCenter);
    }
    found.removeAll(QString());
    return found;
}

} // namespace

class TestScaledWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    QWidget* window(const QString& which)
    {
        if (which == QLatin1String("main"))
            return &f->window;
        f->click("Command12");
        return f->window.findChild<TerminalLauncher*>()->term();
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->reader.setSilent(true);
        f->window.show();
    }
    void cleanup() { f.reset(); }

    void windows_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QSize>("size");
        QTest::newRow("main") << "main" << QSize(663, 495);
        QTest::newRow("terminal") << "terminal" << QSize(446, 396);
    }

    void layoutKeptAndDrawnAtTwiceThePixels_data() { windows_data(); }
    void layoutKeptAndDrawnAtTwiceThePixels()
    {
        QFETCH(QString, which);
        QFETCH(QSize, size);
        QWidget* shown = window(which);
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->devicePixelRatioF(), 2.0);
        QCOMPARE(shown->size(), size);
        const QPixmap picture = shown->grab();
        QCOMPARE(picture.size(), size * 2);
    }

    void textsFitTheirControls_data() { windows_data(); }
    void textsFitTheirControls()
    {
        QFETCH(QString, which);
        QWidget* shown = window(which);
        // The PC clock's label is filled by the clock timer; wait for its text too.
        if (which == QLatin1String("main"))
            QTRY_VERIFY(!f->control<QLabel>("Label8")->text().isEmpty());
        const QStringList found = clippedTexts(*shown);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    void indicatorsWithinTheirBoxes()
    {
        QStringList found;
        for (const QAbstractButton* button : f->window.findChildren<QAbstractButton*>()) {
            const bool isCheckBox = qobject_cast<const QCheckBox*>(button);
            if (!isCheckBox && !qobject_cast<const QRadioButton*>(button))
                continue;
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect indicator = button->style()->subElementRect(
                isCheckBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                &option, button);
            if (!button->rect().contains(indicator))
                found << QStringLiteral("%1: %2x%3 at %4 in %5 high")
                             .arg(button->objectName())
                             .arg(indicator.width())
                             .arg(indicator.height())
                             .arg(indicator.y())
                             .arg(button->height());
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }
};

int main(int argc, char* argv[])
{
    // The scale must be known before the application starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScaledWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaled_windows.moc"
