#include "UiScene.h"

#include "QmlTypes.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QTest>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <cmath>

namespace {

// Sets every colour of `palette` on the item, for its items and controls to inherit. The
// controls' own defaults come from the palette the application had when the first engine
// started, so a later change of the application palette would not reach them.
bool applyPalette(QQuickItem *item, const QPalette &palette)
{
    static const QList<std::pair<const char *, QPalette::ColorRole>> roles{
        {"alternateBase", QPalette::AlternateBase},
        {"base", QPalette::Base},
        {"brightText", QPalette::BrightText},
        {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},
        {"dark", QPalette::Dark},
        {"highlight", QPalette::Highlight},
        {"highlightedText", QPalette::HighlightedText},
        {"light", QPalette::Light},
        {"link", QPalette::Link},
        {"linkVisited", QPalette::LinkVisited},
        {"mid", QPalette::Mid},
        {"midlight", QPalette::Midlight},
        {"placeholderText", QPalette::PlaceholderText},
        {"shadow", QPalette::Shadow},
        {"text", QPalette::Text},
        {"toolTipBase", QPalette::ToolTipBase},
        {"toolTipText", QPalette::ToolTipText},
        {"window", QPalette::Window},
        {"windowText", QPalette::WindowText},
    };
    static const QList<std::pair<const char *, QPalette::ColorGroup>> groups{
        {"active", QPalette::Active},
        {"inactive", QPalette::Inactive},
        {"disabled", QPalette::Disabled},
    };
    auto *quickPalette = item->property("palette").value<QObject *>();
    if (!quickPalette)
        return false;
    for (const auto &[groupName, group] : groups) {
        auto *colours = quickPalette->property(groupName).value<QObject *>();
        if (!colours)
            return false;
        for (const auto &[roleName, role] : roles)
            if (!colours->setProperty(roleName, palette.color(group, role)))
                return false;
    }
    return true;
}

} // namespace

UiScene::UiScene(const QString &qml, const QVariantMap &properties, QSize size,
                 const QPalette &palette)
    : m_window(std::make_unique<QQuickWindow>())
{
    addQmlImports(m_engine);
    m_window->setTitle(QStringLiteral("Harborly"));
    m_window->setColor(palette.window().color());
    m_window->resize(size);
    const QString source = QStringLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                          "import QtQuick.Layouts\nimport Harborly\n") +
        qml;
    QQmlComponent component(&m_engine);
    component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/Scene.qml")));
    if (!component.isReady()) {
        m_error = component.errorString();
        return;
    }
    QObject *made = component.createWithInitialProperties(properties);
    m_root = qobject_cast<QQuickItem *>(made);
    if (!m_root) {
        m_error = component.errorString();
        delete made;
        return;
    }
    m_root->setParent(m_window.get());
    m_root->setParentItem(m_window->contentItem());
    if (!applyPalette(m_root, palette)) {
        m_error = QStringLiteral("the palette could not be set");
        return;
    }
    m_root->setSize(size);
    QObject::connect(m_window.get(), &QQuickWindow::widthChanged, m_root,
                     [this](int width) { m_root->setWidth(width); });
    QObject::connect(m_window.get(), &QQuickWindow::heightChanged, m_root,
                     [this](int height) { m_root->setHeight(height); });
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        m_error = QStringLiteral("the window was never exposed");
}

UiScene::~UiScene()
{
    // The items go before the engine that made them, and one more frame lets the scene graph
    // let go of their pictures: a window that goes first keeps them for ever.
    delete m_root;
    m_window->grabWindow();
    m_window.reset();
}

QVariant UiScene::eval(const QString &expression) const
{
    QQmlExpression e(qmlContext(m_root), m_root, expression);
    const QVariant value = e.evaluate();
    if (e.hasError())
        qWarning("%s", qPrintable(e.error().toString()));
    return value;
}

bool UiScene::shown(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    return item->width() > 0 && item->height() > 0;
}

QList<QQuickItem *> UiScene::shownItems(const std::function<bool(QQuickItem *)> &which) const
{
    settle();
    QList<QQuickItem *> found;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (item->width() > 0 && item->height() > 0 && which(item))
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(m_window->contentItem());
    return found;
}

QStringList UiScene::sliding(QQuickItem *item)
{
    QStringList found;
    for (QObject *o : item->children()) {
        if (!o->inherits("QQuickBehavior") || !o->property("enabled").toBool())
            continue;
        const QVariant target = o->property("targetValue");
        const auto property = o->property("targetProperty").value<QQmlProperty>();
        if (target.isValid() && property.isValid() && property.read() != target)
            found << QString::fromLatin1(item->metaObject()->className());
    }
    for (QQuickItem *child : item->childItems())
        found << sliding(child);
    return found;
}

bool UiScene::isButton(const QQuickItem *item) { return item->inherits("QQuickAbstractButton"); }

bool UiScene::insideButton(const QQuickItem *item)
{
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem())
        if (isButton(i))
            return true;
    return false;
}

bool UiScene::isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
}

QQuickItem *UiScene::shownText(const QString &text) const
{
    const auto found = shownItems([&](QQuickItem *item) {
        return (isText(item) || isButton(item)) && item->property("text").toString() == text;
    });
    return found.isEmpty() ? nullptr : found.first();
}

QStringList UiScene::buttons() const
{
    auto found = shownItems([](QQuickItem *item) { return isButton(item); });
    std::stable_sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
        const QPointF pa = a->mapToScene({0, 0}), pb = b->mapToScene({0, 0});
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList titles;
    for (QQuickItem *item : found)
        titles << item->property("text").toString();
    return titles;
}

QQuickItem *UiScene::button(const QString &title) const
{
    const auto found = shownItems([&](QQuickItem *item) {
        return isButton(item) && item->property("text").toString() == title;
    });
    return found.isEmpty() ? nullptr : found.first();
}

void UiScene::settle() const
{
    if (!QQuickTest::qWaitForPolish(m_window.get()))
        qWarning("the layout did not settle");
}

QImage UiScene::picture(bool fitHeight)
{
    settle();
    // Text that wraps anew at the new size changes the height it wants: a few rounds.
    for (int round = 0; fitHeight && round < 5; ++round) {
        const int wanted = int(std::ceil(m_root->implicitHeight()));
        if (wanted <= 0 || wanted == m_window->height())
            break;
        m_window->resize(m_window->width(), wanted);
        m_root->setHeight(wanted);
        settle();
    }
    return m_window->grabWindow();
}

void UiScene::click(QQuickItem *item)
{
    settle();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void UiScene::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window.get(), key, modifiers);
}

QList<QQuickItem *> UiScene::tabChain()
{
    focusStart();
    QList<QQuickItem *> chain;
    for (int i = 0; i < 100; ++i) {
        key(Qt::Key_Tab);
        QQuickItem *focused = m_window->activeFocusItem();
        if (!focused || focused == m_window->contentItem() || focused == m_root ||
            chain.contains(focused))
            break;
        chain << focused;
    }
    settle();
    return chain;
}

void UiScene::focusStart()
{
    m_window->requestActivate();
    m_root->forceActiveFocus();
}

QString UiScene::accessibleName(QQuickItem *item)
{
    // Without a screen reader, Qt makes no interface for a button, and names a button by its
    // title once one starts.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    if (face)
        return face->text(QAccessible::Name);
    return isButton(item) ? item->property("text").toString() : QString();
}

namespace {

QPalette appearance(QColor window, QColor base, QColor button, QColor text, QColor disabled,
                    QColor highlight)
{
    QPalette p(button, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text), p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

double luminance(const QColor &c)
{
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

// Near the Mac's own appearances.
QPalette lightPalette()
{
    return appearance(QColor(0xec, 0xec, 0xec), Qt::white, QColor(0xfa, 0xfa, 0xfa), Qt::black,
                      QColor(0x9a, 0x9a, 0x9a), QColor(0x1a, 0x6f, 0xe0));
}

QPalette darkPalette()
{
    return appearance(QColor(0x2b, 0x2b, 0x2d), QColor(0x1e, 0x1e, 0x1e), QColor(0x4a, 0x4a, 0x4c),
                      QColor(0xec, 0xec, 0xec), QColor(0x80, 0x80, 0x80), QColor(0x1a, 0x6f, 0xe0));
}

double contrast(const QColor &ink, const QColor &background)
{
    const double a = ink.alphaF();
    const QColor blended = QColor::fromRgbF(ink.redF() * a + background.redF() * (1 - a),
                                            ink.greenF() * a + background.greenF() * (1 - a),
                                            ink.blueF() * a + background.blueF() * (1 - a));
    const double l1 = luminance(blended), l2 = luminance(background);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

namespace {

// Lays the text out again as the item wraps it (the wrap modes of Text and TextEdit are
// QTextOption's), since neither tells where its lines break.
bool wrapsLoneCharacter(const QQuickItem *item)
{
    const int wrap = item->property("wrapMode").toInt();
    if (wrap == QTextOption::NoWrap || item->property("lineCount").toInt() < 2)
        return false;
    QString text = item->property("text").toString();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, item->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapMode(wrap));
    layout.setTextOption(option);
    const double width = item->width() - item->property("leftPadding").toDouble() -
        item->property("rightPadding").toDouble();
    bool lone = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lone = lone || text.mid(line.textStart(), line.textLength()).trimmed().size() == 1;
    }
    layout.endLayout();
    return lone;
}

} // namespace

QStringList sticksOut(const QList<QQuickItem *> &items, double right)
{
    QStringList out;
    for (QQuickItem *item : items) {
        if (!UiScene::isText(item) && !UiScene::isButton(item))
            continue;
        const double edge = item->mapToScene(QPointF(item->width(), 0)).x();
        const bool overflows = UiScene::isText(item) && !item->property("elide").toInt() &&
            item->property("contentWidth").toDouble() > item->width() + 0.5;
        if (edge > right + 0.5 || overflows || (UiScene::isText(item) && wrapsLoneCharacter(item)))
            out << item->property("text").toString().left(40);
    }
    return out;
}

QStringList sticksOut(const UiScene &scene, double right)
{
    return sticksOut(scene.shownItems([](QQuickItem *) { return true; }), right);
}

QColor backgroundOf(const QQuickItem *item, const QColor &window)
{
    QList<QColor> layers;
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem())
        if (i->inherits("QQuickRectangle")) {
            const QColor c = i->property("color").value<QColor>();
            if (c.alpha() > 0)
                layers.prepend(c);
        }
    QColor under = window;
    for (const QColor &c : layers) {
        const double a = c.alphaF();
        under = QColor::fromRgbF(c.redF() * a + under.redF() * (1 - a),
                                 c.greenF() * a + under.greenF() * (1 - a),
                                 c.blueF() * a + under.blueF() * (1 - a));
    }
    return under;
}

QStringList poorContrast(const QList<QQuickItem *> &texts, const QColor &window)
{
    QStringList poor;
    for (QQuickItem *text : texts) {
        if (!UiScene::isText(text) || UiScene::insideButton(text))
            continue;
        const QColor ink = text->property("color").value<QColor>();
        const double ratio = contrast(ink, backgroundOf(text, window));
        if (ratio < 4.5)
            poor << QStringLiteral("%1: %2")
                        .arg(text->property("text").toString().left(30))
                        .arg(ratio);
    }
    return poor;
}
