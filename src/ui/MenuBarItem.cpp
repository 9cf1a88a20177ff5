#include "MenuBarItem.h"

#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Lifecycle.h"
#include "model/Status.h"

#include <QApplication>
#include <QPainter>

namespace {

QPixmap dotPixmap(const QColor &color, qreal ratio)
{
    QPixmap image(QSize(16, 16) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2, 2, 12, 12)); // in points: the painter scales by the ratio
    return image;
}

} // namespace

QIcon MenuBarItem::dot(const QColor &color)
{
    QIcon icon;
    icon.addPixmap(dotPixmap(color, 1));
    icon.addPixmap(dotPixmap(color, 2));
    return icon;
}

QColor MenuBarItem::color(MenuIcon icon)
{
    switch (icon) {
    case MenuIcon::protecting:
        return QColor(52, 199, 89);
    case MenuIcon::notUsed:
        return QColor(255, 149, 0);
    case MenuIcon::notAnswering:
        return QColor(255, 59, 48);
    case MenuIcon::inactive:
    case MenuIcon::checking:
        break;
    }
    return systemGrey();
}

QString MenuBarItem::colourName(MenuIcon icon)
{
    switch (icon) {
    case MenuIcon::protecting:
        return QStringLiteral("green");
    case MenuIcon::notUsed:
        return QStringLiteral("orange");
    case MenuIcon::notAnswering:
        return QStringLiteral("red");
    case MenuIcon::inactive:
    case MenuIcon::checking:
        break;
    }
    return QStringLiteral("grey");
}

MenuBarItem::MenuBarItem(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    m_status = m_menu.addAction(QString());
    m_status->setEnabled(false);
    m_menu.addSeparator();
    m_dashboard = m_menu.addAction(QStringLiteral("Open dashboard"));
    m_pause = m_menu.addAction(QString());
    m_startStop = m_menu.addAction(QString());
    m_menu.addSeparator();
    QAction *open = m_menu.addAction(QStringLiteral("Open window"));
    QAction *quit = m_menu.addAction(QStringLiteral("Quit Harborly"));

    onTriggered(m_dashboard, [this] { m_model.status()->openDashboard(); });
    onTriggered(m_pause, [this] { m_model.control()->togglePause(); });
    onTriggered(m_startStop, [this] { m_model.lifecycle()->toggleStartStop(); });
    onTriggered(open, [this] { emit openWindowRequested(); });
    // The application decides whether to ask first (an operation may be running).
    onTriggered(quit, [] { QCoreApplication::quit(); });

    for (auto changed : {&StatusArea::statusChanged, &StatusArea::answeringChanged,
                         &StatusArea::containerStateChanged})
        connect(m_model.status(), changed, this, &MenuBarItem::update);
    connect(m_model.control(), &ControlArea::blockingChanged, this, &MenuBarItem::update);
    update();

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

QAction *MenuBarItem::action(const QString &text) const
{
    const auto all = m_menu.actions();
    for (QAction *item : all)
        if (!item->isSeparator() && item->text() == text)
            return item;
    return nullptr;
}

void MenuBarItem::onTriggered(QAction *action, std::function<void()> handler)
{
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
        if (!QGuiApplication::modalWindow())
            handler();
    });
}

void MenuBarItem::update()
{
    const MenuIcon icon = m_model.status()->icon();
    if (icon != m_shown || m_tray.icon().isNull()) {
        m_shown = icon;
        m_tray.setIcon(dot(icon));
    }
    m_status->setText(m_model.status()->statusLine());
    const bool answering = m_model.status()->answering();
    m_dashboard->setEnabled(answering);
    m_pause->setText(m_model.control()->pauseTitle());
    m_pause->setEnabled(answering);
    m_startStop->setText(m_model.status()->containerState().isRunning()
                             ? QStringLiteral("Stop Pi-hole")
                             : QStringLiteral("Start Pi-hole"));
}
