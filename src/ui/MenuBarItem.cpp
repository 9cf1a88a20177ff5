#include "MenuBarItem.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>

namespace {

class DotEngine final : public QIconEngine {
public:
    explicit DotEngine(QColor color)
        : m_color(color)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal side = qMin(rect.width(), rect.height());
        const qreal inset = side * 2.0 / 16.0;
        QRectF circle(0, 0, side - 2 * inset, side - 2 * inset);
        circle.moveCenter(QRectF(rect).center());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
        painter->drawEllipse(circle);
        painter->restore();
    }

    // QIcon asks for device pixels here (16 x 16 points times the screen's ratio).
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new DotEngine(m_color); }

private:
    QColor m_color;
};

} // namespace

QIcon MenuBarItem::dot(const QColor &color) { return QIcon(new DotEngine(color)); }

MenuBarItem::MenuBarItem(QObject *parent)
    : QObject(parent)
{
    QAction *quit = m_menu.addAction(QStringLiteral("Quit Harborly"));
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit);
    m_tray.setIcon(dot(systemGrey()));
    m_tray.setToolTip(QStringLiteral("Harborly"));
    m_tray.setContextMenu(&m_menu);
    // A Linux desktop may have no tray host. Then nothing could bring a closed window back, so
    // closing it quits rather than leaving an invisible process.
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    if (tray)
        m_tray.show();
    else
        qInfo("No system tray here, so Harborly has no menu-bar item: its window is the way in, "
              "and closing the window quits Harborly.");
    QApplication::setQuitOnLastWindowClosed(!tray);
}
