/*
 * Counts a signal before emitting, so the first one emits 1.
 */
#include "platform/Interrupt.h"

void InterruptWatcher::deliver()
{
    emit interrupted(++m_count);
}
