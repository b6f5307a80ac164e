/* A plain C host that calls the library's dialog exports from threads of its
 * own, as a driver's host with worker threads does. It loads the built
 * library with dlopen and prints one line per call, "<step>: <result>".
 *
 *   thread_host LIBRARY
 *
 * Three threads, each started after the one before has ended, each open the
 * SNMP settings dialog; then the first thread calls both dialog exports. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*Export)(int32_t mode, int32_t allowV3);

static Export settings;
static Export discovery;
static const int32_t kMode = 141;

static void* OpenSettings(void* step) {
    printf("%s: %d\n", (const char*)step, settings(kMode, 0));
    fflush(stdout);
    return NULL;
}

static void InThread(const char* step) {
    pthread_t thread;
    pthread_create(&thread, NULL, OpenSettings, (void*)step);
    pthread_join(thread, NULL);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: thread_host LIBRARY\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    settings = (Export)dlsym(library, "CallSNMPSettingsDlg");
    discovery = (Export)dlsym(library, "DoNetworkDiscovery");
    if (settings == NULL || discovery == NULL) return 2;

    InThread("thread 1");
    InThread("thread 2");
    InThread("thread 3");

    printf("first settings: %d\n", settings(kMode, 0));
    printf("first discovery: %d\n", discovery(kMode, 0));
    return 0;
}
