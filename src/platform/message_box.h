// The message-box service. Every component shows its messages through
// ShowMessageBox; the dialog toolkit installs a handler that shows a real box,
// tests install one that records the request, and without either the caption
// and text go to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Button and icon flags, with the Win32 values that the ported code uses.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbOkCancel = 0x01;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbButtonMask = 0x0F;
inline constexpr unsigned kMbIconMask = 0xF0;

// Results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessageBoxRequest {
    void* owner = nullptr;  // owning window, null for none
    std::string text;
    std::string caption;
    unsigned type = kMbOk;  // buttons | icon
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a message box and returns the button chosen.
int ShowMessageBox(void* owner, std::string_view text, std::string_view caption, unsigned type);

// Installs a handler (an empty one restores the standard-error fallback) and
// returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The standard-error fallback itself, for a handler that cannot show its box:
// writes the caption and text and takes the safe answer (OK where that is the
// only button, otherwise Cancel or No).
int ShowMessageBoxOnStandardError(const MessageBoxRequest& request);

}  // namespace platform
