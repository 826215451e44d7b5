/*
 * A host written in C on the engine's C interface (compiled as C11): it
 * checks the answers without an environment, starts the engine from the
 * configuration file it is given, calls the callee, waits for Dialing and
 * Connected through its callbacks, hangs up, waits for Idle and stops.
 *
 * Usage: c_host CONFIG-FILE CALLEE-URI. Exit status 0 when every step held;
 * each failed step prints one line on stderr. Each callback prints one line
 * "event: NAME ..." on stdout.
 */
#define _POSIX_C_SOURCE 200809L
#include <qzsip/qzsipapi.h>

#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static atomic_int g_dialing = 0;
static atomic_int g_connected = 0;
static atomic_int g_idle = 0;
static char g_dialed_callee[256];
static int g_failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "c_host: failed: %s\n", what);
        ++g_failures;
    }
}

static void on_dialing(int32_t channel, const char* caller, const char* callee) {
    printf("event: Dialing ch=%d caller=%s callee=%s\n", channel, caller, callee);
    snprintf(g_dialed_callee, sizeof g_dialed_callee, "%s", callee);
    atomic_store(&g_dialing, 1);
}

static void on_connected(int32_t channel) {
    printf("event: Connected ch=%d\n", channel);
    atomic_store(&g_connected, 1);
}

static void on_idle(int32_t channel, int32_t code, const char* description) {
    printf("event: Idle ch=%d code=%d desc=%s\n", channel, code, description);
    atomic_store(&g_idle, 1);
}

/* Waits up to seconds for the flag; 1 when it was set. */
static int wait_for(atomic_int* flag, int seconds) {
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < seconds * 100; ++i) {
        if (atomic_load(flag))
            return 1;
        nanosleep(&step, NULL);
    }
    return atomic_load(flag);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_host CONFIG-FILE CALLEE-URI\n");
        return 2;
    }
    const char* config = argv[1];
    const char* callee = argv[2];

    /* Without an environment nothing is done, and nothing claims it was. */
    check(QZAPI_Start() == 0, "Start without an environment answers 0");
    check(QZAPI_Set_On_RecvIdle(on_idle) == 0, "a setter without an environment answers 0");
    check(QZAPI_SendMake(0, NULL, callee) == 0, "a command without an environment answers 0");
    check(QZAPI_GetTotalChannelNumber() == 0, "no channels without an environment");

    check(QZAPI_CreateGlobalEnvWrapper() == 1, "CreateGlobalEnvWrapper");
    check(QZAPI_CreateGlobalEnvWrapper() == 1, "a second CreateGlobalEnvWrapper keeps the first");
    check(QZAPI_Set_On_RecvDialing(on_dialing) == 1, "set On_RecvDialing");
    check(QZAPI_Set_On_RecvConnected(on_connected) == 1, "set On_RecvConnected");
    check(QZAPI_Set_On_RecvIdle(on_idle) == 1, "set On_RecvIdle");

    QZAPI_ConfigSetValue("qzsrv.config.filename", config);
    if (!QZAPI_Start()) {
        fprintf(stderr, "c_host: start failed: %s\n", QZAPI_GetStartFailure());
        QZAPI_DestroyGlobalEnvWrapper();
        return 1;
    }
    check(QZAPI_GetTotalChannelNumber() == 2, "two channels");
    check(QZAPI_GetChanStatus(0) == 0, "channel 0 idle");
    check(QZAPI_GetChanStatus(2) == 0 && QZAPI_GetChanStatus(-1) == 0, "no such channel");
    check(QZAPI_SendMake(0, "sip:alice@127.0.0.1", "bad|callee") == 0,
          "a value holding | is refused");

    check(QZAPI_SendMake(0, "sip:alice@127.0.0.1", callee) == 1, "SendMake queued");
    check(wait_for(&g_connected, 20), "Connected within 20 s");
    check(atomic_load(&g_dialing) && strcmp(g_dialed_callee, callee) == 0,
          "Dialing came first, with the callee");

    check(QZAPI_SendHangUp(0, 0, "") == 1, "SendHangUp queued");
    check(wait_for(&g_idle, 20), "Idle within 20 s");

    check(QZAPI_Stop() == 1, "Stop");
    QZAPI_DestroyGlobalEnvWrapper();
    check(QZAPI_GetTotalChannelNumber() == 0, "no channels after DestroyGlobalEnvWrapper");
    return g_failures == 0 ? 0 : 1;
}
