#pragma once

#include <QVariant>

#include <optional>

// An optional as QML sees it: the value, or null (never undefined) when it is absent.
template <typename T> QVariant qmlValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}
