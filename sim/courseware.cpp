/*
 * Draws a fraction diagram on an 800 x 600 page and returns it as PNG bytes held in a string. Page
 * 1 gets a circle with its top-right quarter shaded; any other page number gets the bar in thirds.
 */
#include "sim/courseware.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

std::string coursewarePicture(int page) {
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(page == 1 ? QColor(255, 250, 232) : QColor(236, 246, 255));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(200, 190, 160), 6));
        p.drawRect(QRectF(12, 12, 776, 576));
        const QColor shade(250, 170, 90);
        p.setPen(QPen(QColor(90, 90, 90), 4));
        if (page == 1) {
            const QRectF circle(520, 300, 220, 220);
            p.setBrush(shade);
            // Qt measures angles in sixteenths of a degree, counterclockwise from three o'clock,
            // so 90 * 16 gives the top-right quarter.
            p.drawPie(circle, 0, 90 * 16);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
            p.drawLine(circle.center() - QPointF(110, 0), circle.center() + QPointF(110, 0));
            p.drawLine(circle.center() - QPointF(0, 110), circle.center() + QPointF(0, 110));
        } else {
            const QRectF bar(460, 380, 300, 90);
            p.setBrush(shade);
            // The shaded part is 300 * 2 / 3 = 200 wide, and the dividers fall at x = 560 and 660.
            p.drawRect(QRectF(bar.left(), bar.top(), bar.width() * 2 / 3, bar.height()));
            p.setBrush(Qt::NoBrush);
            p.drawRect(bar);
            for (int i = 1; i < 3; ++i)
                p.drawLine(QPointF(bar.left() + bar.width() * i / 3, bar.top()),
                           QPointF(bar.left() + bar.width() * i / 3, bar.bottom()));
        }
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes.toStdString();
}
