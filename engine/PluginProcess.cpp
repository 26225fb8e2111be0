/*
 * Defines the process-wide state and the paired lock and unlock of its parameter mutex.
 */
#include "engine/PluginProcess.h"

PluginProcessState PluginProcess;

void GlobalParameterMutexLock() { pthread_mutex_lock(&PluginProcess.globalParameterMutex); }

void GlobalParameterMutexUnlock() { pthread_mutex_unlock(&PluginProcess.globalParameterMutex); }
