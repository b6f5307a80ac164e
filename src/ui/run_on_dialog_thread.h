// Calls carried onto a window's thread. A dialog's controls may be touched
// only on the thread that owns them; the discovery engine's workers carry
// their calls there and wait until each has run, while that thread keeps its
// events flowing with PumpEvents whenever it waits for the workers.
#pragma once

#include <functional>

class QObject;

namespace ui {

// Runs `call` on the thread of `target` and returns once it has run:
// directly when that is the calling thread (or `target` is null), else as
// a queued call that this thread waits for. When `target` is destroyed
// before its thread came to the call, the call does not run and this
// returns all the same.
void RunOnThreadOf(QObject* target, const std::function<void()>& call);

// Delivers the events now waiting for the calling thread, the calls carried
// onto it included. Returns at once when there are none.
void PumpEvents();

}  // namespace ui
