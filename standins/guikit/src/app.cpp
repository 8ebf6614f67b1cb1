// The application of the GUI kit: the QApplication and its loop, the table of
// kit objects, event delivery (event hook, then handler), the application's
// end from anywhere, attributes, timers, events sent from other threads, and
// the small services (beep, busy cursor, memory, debug output).
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "osfacet/setidguard.h"
#include "basetool/cmdargs.h"
#include "kit.h"

namespace gk {

namespace {

// State shared by the whole kit, reached through K(). Objects are owned by the id table, and the
// other tables hold ids, so code that may have run a handler looks its object up again by id
// instead of keeping a pointer.
struct Kit {
    QApplication* app = nullptr;
    Resources res;
    std::map<GkWin, std::unique_ptr<Obj>> objs;
    std::unordered_map<const QWidget*, GkWin> widgets;
    std::vector<GkWin> tops;  // windows and dialogs in creation order
    // Grows by one per object and is not reset by a second application, so a stale id finds
    // nothing instead of a newer object. 0 stands for no object.
    GkWin nextId = 1000;
    GkWin task = 0;
    std::string baseName;
    GkEventHook hook = nullptr;
    GkErrorHook errorHook = nullptr;
    std::map<long, long> attrs;
    // Set at the start of gk_app_destroy. From then on control and timer events are dropped, while
    // destroy events still reach the handlers.
    bool ending = false;
    bool running = false;
    int quietDepth = 0;
    int handlerDepth = 0;
    // Compared with handlerDepth in idle(). The last entry belongs to the innermost loop.
    std::vector<int> loops;  // handler depth at the entry of each running loop
    // Timer id to the Qt timer and its window. The timers have no Qt parent, so gk_timer_kill or
    // the end of gk_app_create must delete them.
    std::map<long, std::pair<QTimer*, GkWin>> timers;
    long nextTimer = 1;
    bool busy = false;
    std::thread::id guiThread;
};

Kit& K() {
    static Kit* kit = new Kit;  // lives to the process end: other threads may still ask
    return *kit;
}

// Events sent from other threads wait here until the GUI thread has run them.
struct CrossCall {
    // Guarded by crossMutex, as is the result. The result stays -1 when the call is released
    // without having run.
    bool done = false;
    long result = -1;
};
// Guards crossPending, crossClosed and the fields of the queued calls. It is not recursive, so no
// handler may run while it is held.
std::mutex crossMutex;
std::condition_variable crossDone;
std::vector<std::shared_ptr<CrossCall>> crossPending;
bool crossClosed = false;

// Closes the door for new calls and wakes the waiting threads, which then return -1. Without this
// a thread would wait forever for a loop that has stopped. A second call finds an empty list and
// does no harm.
void releaseCrossCalls() {
    std::lock_guard<std::mutex> lock(crossMutex);
    crossClosed = true;
    for (auto& c : crossPending) c->done = true;
    crossPending.clear();
    crossDone.notify_all();
}

void destroyObj(Obj* obj);

}  // namespace

Resources& resources() { return K().res; }
bool ending() { return K().ending; }

Obj* find(GkWin id) {
    auto it = K().objs.find(id);
    return it == K().objs.end() ? nullptr : it->second.get();
}

// A control leads to its parent, another object to itself. The result is null for an unknown id
// and for a control whose parent is gone.
Obj* findWindowOf(GkWin id) {
    Obj* o = find(id);
    if (o != nullptr && o->kind == OBJ_CONTROL) o = find(o->parent);
    return o;
}

// The returned pointer stays valid until forget() erases the id, since the table holds the object
// by unique_ptr. The task object is left out of the creation order list because gk_app_destroy
// ends it separately, last.
Obj* newObj(ObjKind kind) {
    auto obj = std::make_unique<Obj>();
    obj->id = K().nextId++;
    obj->kind = kind;
    Obj* raw = obj.get();
    K().objs[raw->id] = std::move(obj);
    if (kind == OBJ_WINDOW || kind == OBJ_DIALOG) K().tops.push_back(raw->id);
    return raw;
}

// Drops the object from the tables and frees it, but leaves its widgets alone: the caller deletes
// or closes them. The widget entries must go first, while the object can still name them.
void forget(GkWin id) {
    Obj* o = find(id);
    if (o == nullptr) return;
    if (o->widget != nullptr) K().widgets.erase(o->widget);
    if (o->client != nullptr) K().widgets.erase(o->client);
    auto& tops = K().tops;
    for (auto it = tops.begin(); it != tops.end(); ++it)
        if (*it == id) {
            tops.erase(it);
            break;
        }
    K().objs.erase(id);
}

// Finds just the widget that was bound, not a child of it. gk_get_focus therefore climbs the
// parents itself.
Obj* objOfWidget(const QWidget* w) {
    auto it = K().widgets.find(w);
    return it == K().widgets.end() ? nullptr : find(it->second);
}

void bindWidget(Obj* obj, QWidget* w) { K().widgets[w] = obj->id; }

std::vector<GkWin> topLevels() { return K().tops; }

const char* kindName(const Obj* obj) {
    switch (obj->kind) {
        case OBJ_TASK: return "task";
        case OBJ_WINDOW: return "window";
        case OBJ_DIALOG: return "dialog";
        default: return "control";
    }
}

// Calls the event hook first; when it returns 0 the handler is skipped and the result is 0. Both
// get the same event, so a change made by the hook reaches the handler. The depth count around
// them is what idle() relies on.
long deliver(Obj* win, GkEvent& ev) {
    if (win == nullptr) return 0;
    GkWin id = win->id;
    ++K().handlerDepth;
    long result = 0;
    bool go = true;
    if (K().hook != nullptr) go = K().hook(id, &ev) != 0;
    win = find(id);  // the hook may have destroyed it
    if (go && win != nullptr && win->handler != nullptr) result = win->handler(id, &ev);
    --K().handlerDepth;
    return result;
}

// Turns a widget's change into an event for the window that owns the control. Nothing is sent
// under a Quiet guard, during the application's end, or while the window is still being built or
// already being destroyed.
void controlEvent(Obj* ctl, int action, int position) {
    if (ctl == nullptr || quiet() || K().ending) return;
    Obj* win = find(ctl->parent);
    if (win == nullptr || !win->created || win->destroying) return;
    GkEvent ev;
    ev.type = GK_E_CONTROL;
    ev.ctlId = ctl->resId;
    ev.ctl = ctl->id;
    ev.ctlType = ctl->ctlType;
    ev.action = action;
    ev.position = position;
    deliver(win, ev);
}

// A count rather than a flag, so guards can nest: an inner one that ends does not switch events
// back on for the outer one.
Quiet::Quiet() { ++K().quietDepth; }
Quiet::~Quiet() { --K().quietDepth; }
bool quiet() { return K().quietDepth > 0; }

// Must be paired with loopLeft around the running of a nested loop. It records how deep in
// handlers the loop was started.
void loopEntered() { K().loops.push_back(K().handlerDepth); }
void loopLeft() {
    if (!K().loops.empty()) K().loops.pop_back();
}
// True when no handler runs above the innermost loop. The main loop starts at depth 0, so inside a
// handler the depth is 1 and the kit is not idle. If that handler opens a box, 1 is pushed, and 1
// == 1 makes it idle again while the box waits.
bool idle() { return !K().loops.empty() && K().handlerDepth == K().loops.back(); }

// The error hook may take the error by returning nonzero; otherwise the user gets an error box,
// which blocks until it is closed.
void reportKitError(long number, const std::string& text) {
    if (K().errorHook != nullptr && K().errorHook(number, text.c_str())) return;
    gk_dm_error(text.c_str());
}

namespace {

// The loops of gk_win_wait_destroyed, each ended when its window goes.
struct Waiter {
    GkWin id;
    QEventLoop* loop;
};
std::vector<Waiter>& waiters() {
    static std::vector<Waiter> w;
    return w;
}

// quit() just marks the loop; gk_win_wait_destroyed goes on once control returns to that loop.
void wakeWaiters(GkWin id) {
    for (const Waiter& w : waiters())
        if (w.id == id) w.loop->quit();
}

// A control is removed without an event. A window, dialog or task first gets its destroy event,
// then loses its controls, its widget and its table entry. The destroying flag stops a second run
// when the handler destroys the same object again.
void destroyObj(Obj* obj) {
    if (obj == nullptr || obj->destroying) return;
    GkWin id = obj->id;
    if (obj->kind == OBJ_CONTROL) {
        Obj* win = find(obj->parent);
        if (win != nullptr) win->controls.erase(obj->resId);
        QWidget* w = obj->widget;
        forget(id);
        // Deleted later because this may be called from a signal of the very widget, which must
        // outlive the call.
        if (w != nullptr) w->deleteLater();
        return;
    }
    obj->destroying = true;
    // An object that never got as far as being created gets no destroy event.
    if (obj->created) {
        GkEvent ev;
        ev.type = GK_E_DESTROY;
        deliver(obj, ev);
    }
    // The handler may have run other kit code, so the pointer is looked up again.
    obj = find(id);
    if (obj == nullptr) return;
    if (obj->kind != OBJ_TASK) transcriptLine(std::string(kindName(obj)) + " " + std::to_string(obj->resId) + " destroy");
    // The timers are stopped here but stay in the table. They are deleted by gk_timer_kill or
    // after the main loop.
    for (auto& t : K().timers)
        if (t.second.second == id) t.second.first->stop();
    std::vector<GkWin> ctls;
    for (auto& c : obj->controls) ctls.push_back(c.second);
    // The controls are forgotten before the window is closed, so while it closes objOfWidget no
    // longer leads from their widgets to kit objects.
    for (GkWin c : ctls) forget(c);
    closeTopWidget(obj);
    forget(id);
    // Comes after forget(), so a waiter that wakes finds that the window no longer exists.
    wakeWaiters(id);
}

// True when the environment names a display for Qt: without one, Qt aborts
// in its constructor with a long text about reinstalling.
bool displayNamed() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

}  // namespace

}  // namespace gk

using namespace gk;

bool gk_app_display_named() { return displayNamed(); }

// Runs the whole application and returns after its end. The result is 0 after a normal run or a
// help request, CMD_EXIT_USAGE for refused arguments, 1 without a display, and 2 when the
// resources or the script cannot be loaded.
int gk_app_create(int argc, char** argv, const GkAppConfig* config, GkHandler taskHandler, long appData) {
    Kit& k = K();
    static GkAppConfig none;
    if (config == nullptr) config = &none;
    // Without a usage text neither the arguments nor the display are checked here.
    if (config->usage != nullptr) {
        const char* program = config->baseName != nullptr && config->baseName[0] != '\0' ? config->baseName : "guikit";
        if (CmdWantsHelp(argc, argv)) {
            CmdPrintUsage(config->usage);
            return 0;
        }
        if (!config->ownArguments && CmdRefusesArguments(program, argc, argv, config->usage)) return CMD_EXIT_USAGE;
        if (!displayNamed()) {
            std::fprintf(stderr, "%s: no display: set DISPLAY or QT_QPA_PLATFORM=offscreen\n", program);
            return 1;
        }
    }
    std::string error;
    // Parsed into a local first, so a failure leaves the resources in use as they were.
    Resources parsed;
    if (!parseResources(config->resources, parsed, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    k.res = std::move(parsed);
    // Opened before the script is loaded so that a script error can be written to it.
    transcriptOpen();
    if (!scriptLoad(error)) {
        fprintf(stderr, "%s\n", error.c_str());
        transcriptLine("script: " + error);
        transcriptClose();
        return 2;
    }
    k.baseName = config->baseName != nullptr ? config->baseName : "";
    k.ending = false;  // an earlier application of the process has ended
    k.guiThread = std::this_thread::get_id();
    // Static because QApplication keeps references to both for as long as it lives. Qt gets just
    // the program name, so it does not pick options out of the program's own arguments.
    static int qtArgc = 1;
    static char* qtArgv[] = {const_cast<char*>(argc > 0 && argv != nullptr ? argv[0] : "guikit"), nullptr};
    // Qt refuses a set-id process; the start guard has dropped its plugin and
    // path variables by then, so it may run.
    if (QRXOSStartGuardCleaned()) QCoreApplication::setSetuidAllowed(true);
    k.app = new QApplication(qtArgc, qtArgv);
    QApplication::setApplicationName(config->appName != nullptr ? config->appName : "");
    // Closing the last window must not stop the loop, since the task window goes on without being
    // visible. The end comes through gk_app_destroy.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        std::lock_guard<std::mutex> lock(crossMutex);
        // Calls from other threads are let in again after an earlier application, now that there
        // is an object to queue them on.
        crossClosed = false;
    }

    Obj* task = newObj(OBJ_TASK);
    k.task = task->id;
    task->handler = taskHandler;
    task->appData = appData;
    task->resId = 0;
    auto* frame = new QMainWindow;  // never shown: holds the task window's menu bar
    frame->setWindowTitle(config->taskTitle != nullptr ? config->taskTitle : "");
    task->widget = frame;
    bindWidget(task, frame);
    if (config->menuBarId != 0) buildMenuBar(task, frame, config->menuBarId);
    transcriptLine(std::string("task create \"") + (config->taskTitle != nullptr ? config->taskTitle : "") + "\"");

    scriptStart();
    // Entered before the create event, so that a box opened by the task's handler counts as a
    // second loop. gk_app_destroy uses that count.
    loopEntered();
    // Set before the event, so that a handler which ends the application during creation still
    // gets its destroy event.
    task->created = true;
    GkEvent ev;
    ev.type = GK_E_CREATE;
    deliver(task, ev);
    // When the create handler has ended the application, the loop must not start: an exit
    // requested before exec() would not stop it.
    if (!k.ending) {
        k.running = true;
        QApplication::exec();
        k.running = false;
    }
    // The loop may also have been left by a plain Qt quit. The windows then still need their
    // destroy events.
    if (!k.ending) gk_app_destroy();
    loopLeft();
    // Must come before the application object is deleted, because calls from other threads are
    // queued on it.
    releaseCrossCalls();
    for (auto& t : k.timers) delete t.second.first;
    k.timers.clear();
    scriptAppEnded(config->continuesAfter);
    transcriptLine("task end");
    transcriptClose();
    delete k.app;
    k.app = nullptr;
    return 0;
}

// Ends the application from the GUI thread. A second call, for instance from a destroy handler,
// returns at once.
void gk_app_destroy() {
    Kit& k = K();
    if (k.ending) return;
    k.ending = true;
    // Innermost (newest) first, so a modal dialog ends before its owner.
    std::vector<GkWin> tops = k.tops;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) destroyObj(find(*it));
    destroyObj(find(k.task));
    releaseCrossCalls();
    // A box or dialog loop ends too, also one that the task window's creation
    // runs before the main loop (an error box at the start): the program ends
    // on a SIGTERM whatever it shows.
    if (k.running || k.loops.size() > 1) QApplication::exit(0);
}

bool gk_app_ending() { return K().ending; }

// Blocks the caller in a nested loop until destroyObj removes the window, while events go on being
// handled. It returns at once for an unknown window or during the application's end.
void gk_win_wait_destroyed(GkWin win) {
    if (find(win) == nullptr || ending()) return;
    QEventLoop loop;
    waiters().push_back({win, &loop});
    loopEntered();
    loop.exec();
    loopLeft();
    auto& w = waiters();
    // Found by the address of the loop, since several waits may be nested, even for the same
    // window.
    for (auto it = w.begin(); it != w.end(); ++it)
        if (it->loop == &loop) {
            w.erase(it);
            break;
        }
}

void gk_app_allow_quit() { gk_app_destroy(); }

void gk_app_process_pending_events() {
    if (K().app != nullptr) QApplication::processEvents();
}

void gk_screen_get_rect(GkRect* rect) {
    *rect = GkRect{0, 0, 1024, 768};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // QRect::right() is left + width - 1, while the kit's right and bottom lie just outside. A
    // 1920 pixel wide area at 0 has right() 1919 and is reported as 1920.
    const QRect r = screen->availableGeometry();
    *rect = GkRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

const char* gk_app_base_name() { return K().baseName.c_str(); }
GkWin gk_task_win() { return K().task; }

void gk_set_attr(long attr, long value) { K().attrs[attr] = value; }

// An attribute that was not set reads as 0. The task window comes from the kit's state, so setting
// that attribute does not change what is read.
long gk_get_attr(long attr) {
    if (attr == GK_ATTR_TASK_WIN) return K().task;
    auto it = K().attrs.find(attr);
    return it == K().attrs.end() ? 0 : it->second;
}

// The native window of an object is its own kit id, or 0 without a widget. Other attributes are
// the same for the whole application.
long gk_vobj_get_attr(GkWin obj, long attr) {
    Obj* o = find(obj);
    if (o == nullptr) return 0;
    if (attr == GK_ATTR_NATIVE_WIN) return o->widget != nullptr ? o->id : 0;
    return gk_get_attr(attr);
}

// Returns the previous hook so that the caller can chain to it or put it back. Null removes the
// hook.
GkEventHook gk_set_event_hook(GkEventHook hook) {
    GkEventHook old = K().hook;
    K().hook = hook;
    return old;
}

GkErrorHook gk_set_error_hook(GkErrorHook hook) {
    GkErrorHook old = K().errorHook;
    K().errorHook = hook;
    return old;
}

void gk_vobj_destroy(GkWin obj) { destroyObj(find(obj)); }
bool gk_vobj_exists(GkWin obj) { return find(obj) != nullptr; }

GkWin gk_vobj_get_parent(GkWin obj) {
    Obj* o = find(obj);
    return o != nullptr ? o->parent : 0;
}

long gk_vobj_get_data(GkWin obj) {
    Obj* o = find(obj);
    return o != nullptr ? o->appData : 0;
}

void gk_vobj_set_data(GkWin obj, long data) {
    Obj* o = find(obj);
    if (o != nullptr) o->appData = data;
}

int gk_vobj_get_type(GkWin obj) {
    Obj* o = find(obj);
    if (o == nullptr) return 0;
    switch (o->kind) {
        case OBJ_CONTROL: return o->ctlType;
        case OBJ_WINDOW: return GK_DEF_WINDOW;
        case OBJ_DIALOG: return GK_DEF_DIALOG;
        default: return 0;
    }
}

int gk_vobj_get_id(GkWin obj) {
    Obj* o = find(obj);
    return o != nullptr ? o->resId : 0;
}

long gk_dispatch_event(GkWin win, GkEvent* ev) {
    Obj* o = find(win);
    if (o == nullptr || ev == nullptr) return 0;
    return deliver(o, *ev);
}

// Runs the event on the GUI thread and waits for the handler's result, or gets -1 when the
// application is ending or not there. The calling thread must not hold a lock that the handler
// needs.
long gk_send_event_from_thread(GkWin win, const GkEvent* ev) {
    if (ev == nullptr) return -1;
    Kit& k = K();
    // On the GUI thread the event is delivered directly: waiting there would block the loop that
    // has to run the queued call.
    if (k.app != nullptr && std::this_thread::get_id() == k.guiThread) {
        GkEvent copy = *ev;
        return gk_dispatch_event(win, &copy);
    }
    // Shared by the sender and the queued call, because a sender released at the application's end
    // returns while the call may still be queued.
    auto call = std::make_shared<CrossCall>();
    {
        // Held across the check and the queueing, so the application cannot close the door and be
        // deleted in between. The queued connection makes sure that the call does not run under
        // this lock.
        std::lock_guard<std::mutex> lock(crossMutex);
        if (crossClosed || k.app == nullptr) return -1;
        crossPending.push_back(call);
        GkEvent copy = *ev;
        QMetaObject::invokeMethod(
            k.app,
            [call, win, copy]() mutable {
                // Run without the lock, since the handler may end the application, and
                // releaseCrossCalls takes the same lock.
                long r = K().ending ? -1 : gk_dispatch_event(win, &copy);
                std::lock_guard<std::mutex> guard(crossMutex);
                call->result = r;
                call->done = true;
                for (auto it = crossPending.begin(); it != crossPending.end(); ++it)
                    if (*it == call) {
                        crossPending.erase(it);
                        break;
                    }
                crossDone.notify_all();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(crossMutex);
    // One condition serves all waiting threads, so a wake-up may be meant for another call. The
    // test of this call's own flag sorts that out.
    crossDone.wait(lock, [&] { return call->done; });
    return call->result;
}

// Like the sending variant, but does not wait. True means that the event was queued, not that it
// was handled: it is dropped if the application is ending by then.
bool gk_post_event_from_thread(GkWin win, const GkEvent* ev) {
    if (ev == nullptr) return false;
    std::lock_guard<std::mutex> lock(crossMutex);
    if (crossClosed || K().app == nullptr) return false;
    GkEvent copy = *ev;
    QMetaObject::invokeMethod(
        K().app,
        [win, copy]() mutable {
            if (!K().ending) gk_dispatch_event(win, &copy);
        },
        Qt::QueuedConnection);
    return true;
}

bool gk_app_destroy_from_thread() {
    std::lock_guard<std::mutex> lock(crossMutex);
    if (crossClosed || K().app == nullptr) return false;
    QMetaObject::invokeMethod(K().app, [] { gk_app_destroy(); }, Qt::QueuedConnection);
    return true;
}

// Returns a timer id from 1 up, or 0 for an unknown window, a period of 0 or less, or no
// application.
long gk_timer_create(GkWin win, long ms) {
    Kit& k = K();
    if (k.app == nullptr || find(win) == nullptr || ms <= 0) return 0;
    long id = k.nextTimer++;
    auto* t = new QTimer;
    t->setInterval(static_cast<int>(ms));
    // Captures ids instead of pointers, because the window may have gone by the time the timer
    // fires.
    QObject::connect(t, &QTimer::timeout, [id, win]() {
        Obj* o = find(win);
        if (o == nullptr || o->destroying || K().ending) return;
        GkEvent ev;
        ev.type = GK_E_TIMER;
        ev.timerId = id;
        deliver(o, ev);
    });
    k.timers[id] = {t, win};
    t->start();
    Obj* o = find(win);
    transcriptLine("timer " + std::to_string(id) + " start " + std::to_string(ms) + " ms on " + kindName(o) + " " +
                   std::to_string(o->resId));
    return id;
}

void gk_timer_kill(long timerId) {
    auto it = K().timers.find(timerId);
    if (it == K().timers.end()) return;
    it->second.first->stop();
    // Deleted later because a handler may kill the timer whose timeout is just being delivered.
    it->second.first->deleteLater();
    K().timers.erase(it);
    transcriptLine("timer " + std::to_string(timerId) + " stop");
}

void gk_beep() {
    transcriptLine("beep");
    if (K().app != nullptr) QApplication::beep();
}

// Shows the wait cursor until control is back in the event loop: the zero timer cannot fire while
// the calling handler works. The flag keeps repeated calls from stacking override cursors.
void gk_set_busy() {
    Kit& k = K();
    if (k.app == nullptr || k.busy) return;
    k.busy = true;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QTimer::singleShot(0, k.app, []() {
        QApplication::restoreOverrideCursor();
        K().busy = false;
    });
}

// A request for 0 bytes gets one byte, so that null means that memory ran out.
void* gk_mem_zalloc(size_t n) { return calloc(1, n == 0 ? 1 : n); }
void gk_mem_free(void* p) { free(p); }

// Appends to the file named by QRX_GUI_DEBUG and does nothing without it. The file is opened and
// closed per call, so the text is out even if the program ends abruptly afterwards.
void gk_debug_printf(const char* format, ...) {
    const char* path = getenv("QRX_GUI_DEBUG");
    if (path == nullptr || *path == '\0' || format == nullptr) return;
    FILE* f = fopen(path, "ae");
    if (f == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fclose(f);
}
