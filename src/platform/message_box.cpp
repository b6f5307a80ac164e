#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

// Without a toolkit nobody can answer, so the box takes its safe answer: OK
// where that is the only button, otherwise the negative one.
int ShowMessageBoxOnStandardError(const MessageBoxRequest& request) {
    if (request.caption.empty()) {
        std::fprintf(stderr, "%s\n", request.text.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    }
    switch (request.type & kMbButtonMask) {
        case kMbOkCancel:
            return kIdCancel;
        case kMbYesNo:
            return kIdNo;
        default:
            return kIdOk;
    }
}

int ShowMessageBox(void* owner, std::string_view text, std::string_view caption, unsigned type) {
    MessageBoxRequest request{owner, std::string(text), std::string(caption), type};
    MessageBoxHandler handler;
    {
        std::lock_guard lock(HandlerMutex());
        handler = CurrentHandler();
    }
    return handler ? handler(request) : ShowMessageBoxOnStandardError(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(HandlerMutex());
    return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace platform
