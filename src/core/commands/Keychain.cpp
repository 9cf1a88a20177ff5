#include "commands/Keychain.h"

#include "platform/Seams.h"

#include <QStringDecoder>

namespace Keychain {

namespace {
QString serviceName() { return QString::fromLatin1(service); }
QString accountName() { return QString::fromLatin1(account); }
} // namespace

// Each operation holds the store it awaits: the seams may be replaced while it waits.

QCoro::Task<Lookup> lookUp()
{
    const auto secrets = Seams::current().secrets;
    const auto read = co_await secrets->read(serviceName(), accountName());
    if (read.status == SecretStore::Status::unanswered)
        co_return Lookup{};
    if (read.status != SecretStore::Status::found)
        co_return Lookup{true, std::nullopt};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(read.data);
    if (decoder.hasError())
        co_return Lookup{true, std::nullopt};
    co_return Lookup{true, std::move(text)};
}

QCoro::Task<std::optional<QString>> load() { co_return (co_await lookUp()).password; }

QCoro::Task<bool> save(QString password)
{
    const auto secrets = Seams::current().secrets;
    co_await secrets->remove(serviceName(), accountName());
    co_return co_await secrets->write(serviceName(), accountName(), password.toUtf8());
}

QCoro::Task<bool> remove()
{
    const auto secrets = Seams::current().secrets;
    co_return co_await secrets->remove(serviceName(), accountName());
}

} // namespace Keychain
