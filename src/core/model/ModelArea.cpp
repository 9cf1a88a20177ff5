#include "model/ModelArea.h"

#include "model/AppModel.h"

ModelArea::ModelArea(AppModel *model)
    : QObject(model)
    , m_model(model)
{ }

ModelArea::Alive ModelArea::alive() const { return Alive(m_model); }
