// The logon and termination dialogs. Every GUI application of the process runs
// on one thread kept for it, so that the dialogs asked for by the main thread
// (the logon) and by the console control thread (the question) share the kit.
#include "qvattach/bzvdlg.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "basetool/wipe.h"
#include "guikit/guikit.h"
#include "qvattach/bzvos.h"

namespace {

// The ids must be the ones used in gk_program_resources, because the dialogs are created from
// there and their controls are looked up by these numbers.
enum : int {
    DLG_TERMINATION = 257,
    DLG_LOGON = 258,
    CTL_OK = 1,
    CTL_CANCEL = 2,
    CTL_USER = 259,
    CTL_PASSWORD = 260,
};

// The logon values of the process, shared by the dialog, the terminal questions and the Bzv
// functions at the end. There is no lock of their own: the GUI thread fills them while the caller
// is blocked in GuiThread::run, so the caller reads them only after the dialog is done. A user ID
// already present is shown but cannot be changed.
char userBuffer[BZV_LOGON_BUFFER];
char passwordBuffer[BZV_LOGON_BUFFER];

// Looks at the environment alone and opens no display. A variable that is set but empty counts as
// not set; without a name the questions go to the terminal.
bool displayNamed() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The thread that runs the GUI applications, one after another.
class GuiThread {
public:
    // The static is initialised once even if two threads ask first at the same time. The object is
    // not destroyed at exit, since its detached thread goes on using the mutex and the queue.
    static GuiThread& get() {
        static GuiThread* t = new GuiThread;  // lives to the process end
        return *t;
    }
    // Queues the job and blocks until it has run, so the job may refer to the caller's local
    // variables. It must not be called from a job: the GUI thread would then wait for itself. Two
    // callers get their dialogs one after the other.
    void run(const std::function<void()>& job) {
        std::unique_lock<std::mutex> lock(m_);
        bool done = false;
        jobs_.push_back([&] {
            job();
            // Setting done under the mutex keeps the wake-up from falling between the caller's
            // test of done and its wait.
            std::lock_guard<std::mutex> g(m_);
            done = true;
            cv_.notify_all();
        });
        // The loop and the blocked callers share one condition variable, so all are woken and each
        // tests its own condition; waking a single thread could pick the wrong one.
        cv_.notify_all();
        cv_.wait(lock, [&] { return done; });
    }

private:
    GuiThread() { std::thread([this] { loop(); }).detach(); }
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs with the mutex released, as the inner block has ended. The queued wrapper locks
            // it again to set done, and other threads can queue jobs while a dialog is open.
            job();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
};

// Lives on the stack of runDialog and travels as a pointer through the application's data to the
// dialog's data. result starts at 0, so a dialog that never comes up counts as cancelled.
struct DialogRun {
    int resId = 0;
    GkHandler handler = nullptr;
    int result = 0;
};

// Keeps the size and moves the window to the middle: on a screen from 0 to 1920 a window 400 wide
// gets left 760 and right 1160. It also sets the focus to the window, so a handler that wants it
// on a control must do that afterwards.
void centre(GkWin win) {
    GkRect screen, r;
    gk_screen_get_rect(&screen);
    gk_vobj_get_rect(win, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    GkRect moved{screen.left + (screen.right - screen.left - w) / 2, screen.top + (screen.bottom - screen.top - h) / 2, 0, 0};
    moved.right = moved.left + w;
    moved.bottom = moved.top + h;
    gk_vobj_move(win, &moved);
    gk_set_focus(win);
}

// OK needs a user ID; an empty password does not block it.
void enableOk(GkWin win) {
    char user[BZV_LOGON_BUFFER] = "";
    gk_vobj_get_title(gk_win_get_ctl(win, CTL_USER), user, sizeof user);
    gk_vobj_set_enabled(gk_win_get_ctl(win, CTL_OK), user[0] != '\0');
}

long logonHandler(GkWin win, GkEvent* ev) {
    auto* run = reinterpret_cast<DialogRun*>(gk_vobj_get_data(win));
    switch (ev->type) {
    case GK_E_CREATE: {
        GkWin user = gk_win_get_ctl(win, CTL_USER), password = gk_win_get_ctl(win, CTL_PASSWORD);
        // Eight characters is the same limit that the terminal questions and BzvSetLogonValues
        // keep.
        gk_edit_set_limit(user, 8);
        gk_edit_set_limit(password, 8);
        gk_vobj_set_title(user, userBuffer);
        if (userBuffer[0] != '\0') gk_vobj_set_enabled(user, false);
        enableOk(win);
        centre(win);
        gk_set_focus(userBuffer[0] != '\0' ? password : user);
        return 0;
    }
    case GK_E_CONTROL:
        // The shared buffers are written on OK alone, so Cancel and closing leave the earlier
        // values. The texts must be fetched before the window is destroyed.
        if (ev->ctlId == CTL_OK && ev->action == GK_CA_CLICK) {
            gk_vobj_get_title(gk_win_get_ctl(win, CTL_USER), userBuffer, sizeof userBuffer);
            gk_vobj_get_title(gk_win_get_ctl(win, CTL_PASSWORD), passwordBuffer, sizeof passwordBuffer);
            run->result = 1;
            gk_vobj_destroy(win);
            return 0;
        }
        if (ev->ctlId == CTL_CANCEL && ev->action == GK_CA_CLICK) {
            run->result = 0;
            gk_vobj_destroy(win);
            return 0;
        }
        enableOk(win);
        return 0;
    case GK_E_CLOSE:
        run->result = 0;
        gk_vobj_destroy(win);
        return 0;
    default:
        // While the window is being destroyed its controls are left alone; other events bring the
        // OK button up to date.
        if (ev->type != GK_E_DESTROY) enableOk(win);
        return 0;
    }
}

// Closing the window counts as No, like Cancel, so the attachment goes on unless OK is clicked.
long terminationHandler(GkWin win, GkEvent* ev) {
    auto* run = reinterpret_cast<DialogRun*>(gk_vobj_get_data(win));
    if (ev->type == GK_E_CREATE) {
        centre(win);
    } else if (ev->type == GK_E_CONTROL && ev->action == GK_CA_CLICK && (ev->ctlId == CTL_OK || ev->ctlId == CTL_CANCEL)) {
        run->result = ev->ctlId == CTL_OK ? 1 : 0;
        gk_vobj_destroy(win);
    } else if (ev->type == GK_E_CLOSE) {
        run->result = 0;
        gk_vobj_destroy(win);
    }
    return 0;
}

long taskHandler(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        auto* run = reinterpret_cast<DialogRun*>(gk_vobj_get_data(gk_task_win()));
        // The dialog is modal, so the next line is reached when it has been answered. Ending the
        // application there lets gk_app_create in runDialog return.
        gk_dlg_create_res(GK_MODAL, run->resId, run->handler, reinterpret_cast<long>(run));
        gk_app_destroy();
    }
    return 0;
}

// Runs one dialog as an application of its own on the GUI thread: the dialog's result.
int runDialog(int resId, GkHandler handler) {
    DialogRun run;
    run.resId = resId;
    run.handler = handler;
    GuiThread::get().run([&] {
        GkAppConfig config;
        config.baseName = "qvattch";
        config.appName = config.taskTitle = "ZIBOL QVI Attachment";
        config.resources = gk_program_resources;
        config.continuesAfter = true;
        static char name[] = "qvattch";
        char* argv[] = {name, nullptr};
        gk_app_create(1, argv, &config, taskHandler, reinterpret_cast<long>(&run));
    });
    return run.result;
}

// The terminal to ask on: /dev/tty, or -1.
int openTerminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// Asks with prompt and reads one line. Without echo, the echo goes off before
// the prompt is shown, so that nothing typed after it is echoed or discarded.
bool readLine(int fd, const char* prompt, char* buf, size_t size, bool echo) {
    termios old {};
    const bool isTty = tcgetattr(fd, &old) == 0;
    // When fd is no terminal there are no settings to change, and the line is simply read.
    if (isTty && !echo) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ssize_t shown = ::write(fd, prompt, std::strlen(prompt));
    (void)shown;
    size_t n = 0;
    bool ok = false;
    for (;;) {
        char c;
        const ssize_t r = ::read(fd, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        // End of input or an error gives false, even if some characters came before it.
        if (r != 1) break;
        if (c == '\n') {
            ok = true;
            break;
        }
        // What does not fit is read and dropped up to the end of the line: with size 9,
        // "ABCDEFGHIJ" gives "ABCDEFGH".
        if (n + 1 < size) buf[n++] = c;
    }
    buf[n] = '\0';
    if (isTty && !echo) {
        tcsetattr(fd, TCSAFLUSH, &old);
        // The user's Enter was not echoed, so the line is ended here.
        ssize_t ignored = ::write(fd, "\n", 1);
        (void)ignored;
    }
    return ok;
}

void say(int fd, const std::string& text) {
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
}

// Returns 0 when a logon was given and 1 otherwise. The answers are collected locally and copied
// to the shared buffers only when both are there, so a broken-off logon changes nothing.
int askLogonOnTerminal() {
    const int fd = openTerminal();
    if (fd < 0) return 1;  // nobody to ask: no logon
    say(fd, "ZIBOL QVI Attachment Logon\n");
    int result = 1;
    char user[BZV_LOGON_BUFFER] = "";
    if (userBuffer[0] != '\0') {
        say(fd, std::string("User ID: ") + userBuffer + "\n");
        std::snprintf(user, sizeof user, "%s", userBuffer);
    } else {
        if (!readLine(fd, "User ID: ", user, 9, true)) user[0] = '\0';
    }
    char password[BZV_LOGON_BUFFER] = "";
    if (user[0] != '\0') {
        if (readLine(fd, "Password: ", password, 9, false)) {
            std::snprintf(userBuffer, sizeof userBuffer, "%s", user);
            std::snprintf(passwordBuffer, sizeof passwordBuffer, "%s", password);
            result = 0;
        }
    }
    wipeSecret(password, sizeof password);
    ::close(fd);
    return result;
}

// Returns 0 to end the attachment and 1 to go on. Only "YES" or "Y", in either case, ends it; an
// empty answer or end of input goes on.
int askTerminationOnTerminal() {
    const int fd = openTerminal();
    if (fd < 0) return 0;  // nobody to ask: the attachment ends
    char answer[16] = "";
    const bool read = readLine(fd, "\nTerminating ZIBOL QVI Attachment? (YES/NO) ", answer, sizeof answer, true);
    ::close(fd);
    const bool yes = read && (strcasecmp(answer, "YES") == 0 || strcasecmp(answer, "Y") == 0);
    return yes ? 0 : 1;
}

}  // namespace

void BzvSetLogonValues(const char* userId, const char* password) {
    std::snprintf(userBuffer, sizeof userBuffer, "%s", userId ? userId : "");
    std::snprintf(passwordBuffer, sizeof passwordBuffer, "%s", password ? password : "");
    // Cuts both values to eight characters, so a preset value is no longer than one that can be
    // typed. A null argument has become an empty string above.
    userBuffer[8] = '\0';
    passwordBuffer[8] = '\0';
}

// Both functions hand out the live buffer and no copy, so the text changes with the next logon and
// the password is gone after BzvClearLogonPassword.
const char* BzvLogonUser() { return userBuffer; }
const char* BzvLogonPassword() { return passwordBuffer; }
void BzvClearLogonPassword() { wipeSecret(passwordBuffer, sizeof passwordBuffer); }

int BzvAskLogon() {
    // A service has nobody to ask and goes on with the values already set.
    if (BZVOS::RunningAsService()) return 0;
    if (!displayNamed()) return askLogonOnTerminal();
    return runDialog(DLG_LOGON, logonHandler) == 1 ? 0 : 1;
}

int BzvAskTermination() {
    if (BZVOS::RunningAsService()) return 0;
    if (!displayNamed()) return askTerminationOnTerminal();
    // The dialog's 1 for OK becomes the 0 that means "end", the same result as on the terminal.
    return runDialog(DLG_TERMINATION, terminationHandler) == 1 ? 0 : 1;
}
