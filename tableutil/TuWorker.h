#pragma once
// Long table work away from the window thread: the windows keep painting and
// answering (a status window's Abort button among them) while a verification
// or a rebuild runs, and the work itself needs no window at all.
#include <functional>

namespace tableutil {

// Runs work on a thread of its own while the calling thread's event loop goes
// on, and returns when it is done; an exception of the work is thrown again
// here. Meanwhile the program's other windows take no input (they are
// disabled and enabled again afterwards); windows opened by the work's
// observers stay usable. Without a window system (no QApplication), or when
// called off the window thread, the work runs directly.
void runInBackground(const std::function<void()>& work);

// Runs fn on the window thread and waits for it; directly when already there
// or when there is no application object.
void onWindowThread(const std::function<void()>& fn);

// Runs fn on the window thread without waiting (directly when already there).
void postToWindowThread(const std::function<void()>& fn);

} // namespace tableutil
