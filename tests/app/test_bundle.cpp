#include "TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QVariant>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include <optional>

// The bundle's Info.plist and icon file as a Mac gets them: on a Mac from the built bundle, here as
// the build makes them for it.

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One value of an XML property list: strings and booleans as such, integers as qint64, arrays as
// lists, dictionaries as maps. Absent when the element is not a well-formed value.
std::optional<QVariant> readValue(QXmlStreamReader &xml);

std::optional<QVariantMap> readDict(QXmlStreamReader &xml)
{
    QVariantMap dict;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        if (dict.contains(key) || !xml.readNextStartElement())
            return std::nullopt;
        const std::optional<QVariant> value = readValue(xml);
        if (!value)
            return std::nullopt;
        dict.insert(key, *value);
    }
    return dict;
}

std::optional<QVariant> readValue(QXmlStreamReader &xml)
{
    const QStringView name = xml.name();
    if (name == QLatin1String("string"))
        return xml.readElementText();
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool on = name == QLatin1String("true");
        if (xml.readNextStartElement()) // <true/> holds nothing
            return std::nullopt;
        return on;
    }
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qint64 number = xml.readElementText().toLongLong(&ok);
        return ok ? std::optional<QVariant>(number) : std::nullopt;
    }
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            const std::optional<QVariant> item = readValue(xml);
            if (!item)
                return std::nullopt;
            list << *item;
        }
        return list;
    }
    if (name == QLatin1String("dict")) {
        const std::optional<QVariantMap> dict = readDict(xml);
        return dict ? std::optional<QVariant>(*dict) : std::nullopt;
    }
    return std::nullopt;
}

// The top dictionary of a property list; absent unless the whole text is one.
std::optional<QVariantMap> readPlist(const QByteArray &text)
{
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist") ||
        xml.attributes().value(QLatin1String("version")) != QLatin1String("1.0") ||
        !xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
        return std::nullopt;
    const std::optional<QVariantMap> top = readDict(xml);
    if (!top || xml.readNextStartElement()) // one dictionary, nothing after it
        return std::nullopt;
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return top;
}

} // namespace

class TestBundle : public QObject {
    Q_OBJECT
    QVariantMap m_info;

private slots:
    void initTestCase()
    {
        const QByteArray text = contents(QStringLiteral(HARBORLY_INFO_PLIST));
        QVERIFY2(!text.isEmpty(), HARBORLY_INFO_PLIST);
        const std::optional<QVariantMap> info = readPlist(text);
        QVERIFY2(info, "not a property list with one dictionary");
        m_info = *info;
    }

    // What macOS reads from it: a reader's mistake here shows only on a Mac, when the app will not
    // open, naps or takes another app's identity.
    void infoKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const auto row = [](const char *key, const QVariant &value) {
            QTest::newRow(key) << QString::fromLatin1(key) << value;
        };
        row("CFBundleInfoDictionaryVersion", QStringLiteral("6.0"));
        row("CFBundlePackageType", QStringLiteral("APPL"));
        row("CFBundleExecutable", QStringLiteral(HARBORLY_EXECUTABLE_NAME));
        row("CFBundleName", QStringLiteral("Harborly"));
        row("CFBundleDisplayName", QStringLiteral("Harborly"));
        row("CFBundleShortVersionString", QStringLiteral(HARBORLY_VERSION));
        row("CFBundleVersion", QStringLiteral(HARBORLY_VERSION));
        row("LSMinimumSystemVersion", QStringLiteral("13.0"));
        row("NSPrincipalClass", QStringLiteral("NSApplication"));
        row("NSHighResolutionCapable", true);
        // The poll must keep its 15 s while no window shows; App Nap would stretch it to minutes.
        row("LSAppNapIsDisabled", true);
    }
    void infoKeys()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QVERIFY2(m_info.contains(key), qPrintable(key));
        QCOMPARE(m_info.value(key), value);
    }

    // Apple's rule for a bundle identifier: reverse-DNS, of letters, digits, "-" and "." (a
    // variable CMake does not know comes out empty).
    void identifier()
    {
        static const QRegularExpression reverseDns(
            QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
        const QString identifier = m_info.value(QStringLiteral("CFBundleIdentifier")).toString();
        QVERIFY2(reverseDns.match(identifier).hasMatch(), qPrintable(identifier));
        // The login item and the settings file go by the same name.
        QCOMPARE(identifier, QStringLiteral(HARBORLY_BUNDLE_ID));
    }

    // The icon file the plist names: an icon family of PNG images from 16 to 1024 pixels, each at
    // the size its type stands for, every one readable.
    void iconFile()
    {
        // macOS adds the extension when the name has none.
        QString named = m_info.value(QStringLiteral("CFBundleIconFile")).toString();
        if (QFileInfo(named).suffix().isEmpty())
            named += QStringLiteral(".icns");
        QCOMPARE(QFileInfo(QStringLiteral(HARBORLY_ICON_FILE)).fileName(), named);

        const QByteArray data = contents(QStringLiteral(HARBORLY_ICON_FILE));
        QVERIFY(data.size() > 8);
        QCOMPARE(data.left(4), QByteArray("icns"));
        QCOMPARE(qFromBigEndian<quint32>(data.constData() + 4), quint32(data.size()));
        QMap<QByteArray, int> sizes;
        for (qsizetype at = 8; at < data.size();) {
            QVERIFY(at + 8 <= data.size());
            const QByteArray type = data.mid(at, 4);
            const quint32 length = qFromBigEndian<quint32>(data.constData() + at + 4);
            QVERIFY(length > 8 && at + qsizetype(length) <= data.size());
            const QImage image = QImage::fromData(data.mid(at + 8, length - 8), "PNG");
            QVERIFY2(!image.isNull(), type.constData());
            QCOMPARE(image.width(), image.height());
            QVERIFY2(!sizes.contains(type), type.constData());
            sizes.insert(type, image.width());
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(52, 199, 89));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            at += length;
        }
        // The PNG element types of the icns format and the pixel size each stands for (the @2x
        // ones twice their points): all that Finder, the Dock and the app switcher pick from.
        const QMap<QByteArray, int> expected{
            {"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"ic07", 128},
            {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
        QCOMPARE(sizes, expected);
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestBundle)
#include "test_bundle.moc"
