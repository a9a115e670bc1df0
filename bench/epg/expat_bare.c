/* A bare expat pass over a file: empty handlers, 1 MiB reads. Prints seconds and peak memory. */
#include <expat.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

/* The handlers are empty but must still be registered, so that expat prepares names, attributes
   and text and makes the calls. What is timed is then the parser's own work with no use of the
   results. */
static void on_start(void* u, const XML_Char* n, const XML_Char** a) {
    (void)u;
    (void)n;
    (void)a;
}
static void on_end(void* u, const XML_Char* n) {
    (void)u;
    (void)n;
}
static void on_text(void* u, const XML_Char* s, int len) {
    (void)u;
    (void)s;
    (void)len;
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    struct timespec t0, t1;
    /* The clock starts before the file is opened, so the time includes reading as well as parsing. */
    clock_gettime(CLOCK_MONOTONIC, &t0);
    FILE* f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    enum { CHUNK = 1 << 20 };
    for (;;) {
        /* Lets fread fill expat's own buffer, which saves a copy. A buffer has to be asked for
           again before each XML_ParseBuffer call. */
        void* buf = XML_GetBuffer(p, CHUNK);
        size_t n = fread(buf, 1, CHUNK, f);
        /* An empty read marks the end of the document. A file of 1 MiB and one byte takes three
           rounds, of 1048576, 1 and 0 bytes, and an element left open is reported in the last one. */
        if (XML_ParseBuffer(p, (int)n, n == 0) != XML_STATUS_OK) {
            fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(p)));
            return 1;
        }
        if (n == 0)
            break;
    }
    XML_ParserFree(p);
    fclose(f);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    printf("{\"seconds\":%.4f,\"maxrss_kb\":%ld}\n", (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
           ru.ru_maxrss);
    return 0;
}
