#include "OutsideResolvers.h"

#include "OutsideWorld.h"

namespace {

// Each family needs its own line: one address line answers only its own record type.
QStringList everyName(const QString &v4, const QString &v6)
{
    return {QStringLiteral("address=/#/") + v4, QStringLiteral("address=/#/") + v6};
}

} // namespace

// RFC 5737 and RFC 3849 documentation addresses: nothing real is ever there.
const QString OutsideResolvers::routerAnswer = QStringLiteral("192.0.2.1");
const QString OutsideResolvers::publicAnswer = QStringLiteral("198.51.100.1");

OutsideResolvers::OutsideResolvers()
    : router(OutsideWorld::router().loopback,
             everyName(routerAnswer, QStringLiteral("2001:db8::1")))
    , publicResolver(OutsideWorld::publicResolver().loopback,
                     everyName(publicAnswer, QStringLiteral("2001:db8::2")))
{ }

QString OutsideResolvers::start()
{
    if (const QString why = router.start(); !why.isEmpty())
        return why;
    return publicResolver.start();
}
