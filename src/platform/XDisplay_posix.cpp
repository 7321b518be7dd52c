#include "platform/XDisplay.h"

#include <QFile>

#include <dlfcn.h>

bool canOpenXDisplay(const QString &name)
{
    // libxcb is loaded only for this: the programs link no X library, and without it
    // Qt's xcb platform cannot load either.
    void *xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return true;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool open = true;
    if (connect && hasError && disconnect) {
        // A failed connection is an object too, which only says why it failed.
        void *connection = connect(QFile::encodeName(name).constData(), nullptr);
        open = hasError(connection) == 0;
        disconnect(connection);
    }
    ::dlclose(xcb);
    return open;
}
