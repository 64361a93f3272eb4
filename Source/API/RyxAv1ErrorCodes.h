/* Error codes returned by every public and internal operation. */
#ifndef RYX_AV1_ERROR_CODES_H
#define RYX_AV1_ERROR_CODES_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RYX_BUILDING_LIB)
#define RYX_API __attribute__((visibility("default")))
#else
#define RYX_API
#endif

typedef enum UdErrorType {
    UD_ErrorNone                  = 0,
    UD_ErrorInsufficientResources = (int)0x80001000, /* allocation failure */
    UD_ErrorUndefined             = (int)0x80001001, /* component has no encoder instance */
    UD_ErrorInvalidComponent      = (int)0x80001004,
    UD_ErrorBadParameter          = (int)0x80001005,
    UD_ErrorDestroyThreadFailed   = (int)0x80002012,
    UD_ErrorSemaphoreUnresponsive = (int)0x80002021,
    UD_ErrorDestroySemaphoreFailed = (int)0x80002022,
    UD_ErrorMutexUnresponsive     = (int)0x80002031,
    UD_ErrorDestroyMutexFailed    = (int)0x80002032,
    UD_NoErrorEmptyQueue          = (int)0x80002033, /* no packet or picture available */
    UD_NoErrorFifoShutdown        = (int)0x80002034,
    UD_ErrorMax                   = 0x7FFFFFFF
} UdErrorType;

#ifdef __cplusplus
}
#endif

#endif
