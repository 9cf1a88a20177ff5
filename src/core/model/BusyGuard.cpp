/*
 * Adds a key to the model's busy set and later removes it, each time changing a copy and handing
 * it to setBusy.
 */
#include "model/BusyGuard.h"

#include "model/AppModel.h"

BusyGuard::BusyGuard(AppModel *model, QString key, Mode mode)
    : m_model(model)
    , m_key(std::move(key))
{
    QSet<QString> keys = model->busy();
    if (mode == Mode::unlessHeld && keys.contains(m_key))
        return;
    keys.insert(m_key);
    model->setBusy(std::move(keys));
    m_held = true;
}

BusyGuard::~BusyGuard()
{
    // A refused guard must not remove the key, which belongs to the operation still running.
    if (!m_held || !m_model)
        return;
    QSet<QString> keys = m_model->busy();
    keys.remove(m_key);
    m_model->setBusy(std::move(keys));
}
