/* The speech plug-in's entry points, as the reader calls them. Plain C so
   that a plug-in can be built without this system's headers.

   The three synchronisation objects reach the plug-in as small blocks with
   their operations: a process-local event or mutex has no meaning outside
   the module that made it, so each block carries the functions to use it. */
#ifndef QUIL_TTS_PLUGIN_API_H
#define QUIL_TTS_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TtsSyncObject {
    void* object;
    void (*set)(void* object); /* events: signal; mutex: unlock */
    void (*reset)(void* object); /* events: reset */
    int32_t (*wait)(void* object, int32_t ms); /* events: wait; mutex: lock; 1 when obtained */
} TtsSyncObject;

typedef int32_t (*TtsOpenSpeech)(void** channel);
typedef int32_t (*TtsSetCom)(void* channel, void* window, TtsSyncObject* stop_request,
    TtsSyncObject* idle, TtsSyncObject* mutex);
typedef int32_t (*TtsSet)(void* channel, int32_t language, int32_t a, int32_t b, int32_t c);
typedef int32_t (*TtsSpeak)(void* channel, const uint16_t* text, int32_t length);
typedef void (*TtsSetReadMode)(void* channel, int32_t mode);
typedef void (*TtsCloseSpeech)(void* channel);

#ifdef __cplusplus
}
#endif

#endif
