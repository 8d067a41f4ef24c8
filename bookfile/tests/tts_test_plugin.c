/* A speech plug-in for the tests: the six entry points, a control entry to
   choose how it behaves, and read-outs of what it was given. Speaking
   "waits" on its own thread for the stop request, as a real engine would
   while it talks, unless told to finish at once or never to go idle. */
#include "bookfile/tts_plugin_api.h"

#include <pthread.h>
#include <string.h>

static int g_fail_open, g_fail_com,
    g_mode; /* mode 0 finish at once, 1 until stopped, 2 never idle */
static int g_calls[6];
static int32_t g_language = -1, g_read_mode = -1, g_length = -1;
static uint16_t g_text[256];
static TtsSyncObject *g_stop, *g_idle, *g_mutex;
static void* g_window;
static int g_channel_token;
static pthread_t g_thread;
static int g_thread_running;

void tts_test_control(int fail_open, int fail_com, int mode)
{
    g_fail_open = fail_open;
    g_fail_com = fail_com;
    g_mode = mode;
}

void tts_test_state(int calls[6], int32_t* language, int32_t* read_mode, int32_t* length,
    uint16_t* text, void** window)
{
    memcpy(calls, g_calls, sizeof g_calls);
    *language = g_language;
    *read_mode = g_read_mode;
    *length = g_length;
    memcpy(text, g_text, sizeof g_text);
    *window = g_window;
}

int32_t tts_open_speech(void** channel)
{
    g_calls[0]++;
    if (g_fail_open)
        return 1;
    *channel = &g_channel_token;
    return 0;
}

int32_t tts_set_com(
    void* channel, void* window, TtsSyncObject* stop, TtsSyncObject* idle, TtsSyncObject* mutex)
{
    g_calls[1]++;
    if (channel != &g_channel_token || g_fail_com)
        return 1;
    g_window = window;
    g_stop = stop;
    g_idle = idle;
    g_mutex = mutex;
    return 0;
}

int32_t tts_set(void* channel, int32_t language, int32_t a, int32_t b, int32_t c)
{
    g_calls[2]++;
    g_language = language;
    return a + b + c + 7;
}

static void* talk(void* unused)
{
    (void)unused;
    g_stop->wait(g_stop->object, 5000);
    g_idle->set(g_idle->object);
    return 0;
}

static void join_talker(void)
{
    if (g_thread_running) {
        pthread_join(g_thread, 0);
        g_thread_running = 0;
    }
}

int32_t tts_speak(void* channel, const uint16_t* text, int32_t length)
{
    g_calls[3]++;
    join_talker();
    if (g_mutex->wait(g_mutex->object, 1000)) {
        g_length = length;
        memset(g_text, 0, sizeof g_text);
        for (int32_t i = 0; i < length && i < 255; ++i)
            g_text[i] = text[i];
        g_mutex->set(g_mutex->object);
    }
    g_idle->reset(g_idle->object);
    if (g_mode == 0)
        g_idle->set(g_idle->object);
    else if (g_mode == 1 && pthread_create(&g_thread, 0, talk, 0) == 0)
        g_thread_running = 1;
    return length > 0;
}

#ifndef TTS_OMIT_READ_MODE
void tts_set_read_mode(void* channel, int32_t mode)
{
    g_calls[4]++;
    g_read_mode = mode;
}
#endif

void tts_close_speech(void* channel)
{
    g_calls[5]++;
    join_talker();
}
