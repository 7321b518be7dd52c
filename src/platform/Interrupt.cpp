#include "platform/Interrupt.h"

void InterruptWatcher::deliver()
{
    ++m_count;
    emit interrupted(m_count);
}
