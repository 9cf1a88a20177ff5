#include "TaskWait.h"

#include <QtGlobal>

namespace TaskWait {

void hung(const std::source_location &where, std::chrono::milliseconds limit)
{
    qFatal("%s:%u: the awaited task did not end within %lld ms", where.file_name(), where.line(),
           static_cast<long long>(limit.count()));
}

} // namespace TaskWait
