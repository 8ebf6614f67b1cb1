// GL, PrtToScreen and the operator text of the daemon API. Every text is
// formatted bounded by its buffer: the inserts are names, paths and reply texts
// from outside and must not run past it.
#include "daemnapi/apierror.h"
#include "daemnapi/msgtext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "osfacet/msgcat.h"

char* MessageCatalog = nullptr;
int qrxdapi_reason = 0;
char ucaQRXDErrorMessage[120] = "";

static_assert(QRXD_GL_BUFFER_SIZE >= QRX_MSG_BUFFER_SIZE,
              "GL's buffer must hold every catalogue text");

namespace {

// One buffer per thread: the daemon service formats log lines in several threads.
thread_local char glBuffer[QRXD_GL_BUFFER_SIZE];

std::once_flag catalogueOpened;

// Fills target (QRX_MSG_BUFFER_SIZE bytes) with the catalogue text of number.
void catalogueText(char* target, unsigned int number, va_list inserts) {
    std::call_once(catalogueOpened, [] { QRXOpenMessageCat("msgcatmain.dll", &MessageCatalog); });
    if (MessageCatalog)
        QRXGetMessageArg(MessageCatalog, target, static_cast<unsigned short>(number), inserts);
}

}  // namespace

char* GL(unsigned int number, ...) {
    va_list args;
    va_start(args, number);
    if (static_cast<unsigned short>(number) == 0) {
        const char* format = va_arg(args, const char*);
        if (format)
            vsnprintf(glBuffer, sizeof glBuffer, format, args);
        else
            glBuffer[0] = '\0';
    } else {
        catalogueText(glBuffer, number, args);
    }
    va_end(args);
    return glBuffer;
}

void PrtToScreen(const char* text) {
    printf("%s\n", text ? text : "");
    fflush(stdout);
}

void QRXDSetErrorMessage(unsigned int number, ...) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    va_list args;
    va_start(args, number);
    catalogueText(text, number, args);
    va_end(args);
    snprintf(ucaQRXDErrorMessage, sizeof ucaQRXDErrorMessage, "%s", text);
}
