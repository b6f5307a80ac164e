/*
 * Finds the key file and decides whether it may be used. LocateKeyFile prefers the machine-wide
 * setting to the per-user path, OpenKeyFile opens the result, and JudgeKeyFile applies the rules
 * to its fstat data. KeyFileProblem runs through the same open and judgement, but puts the outcome
 * into words and does not read the key itself.
 */
#include "key_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_io.h"
#include "platform/registry.h"
#include "platform/user_paths.h"
#include "platform/win32_errors.h"

namespace id_file_cipher {

namespace {

// A setting that cannot be read or is not REG_SZ gives the empty string, which LocateKeyFile takes
// as no setting.
std::string ConfiguredKeyFile() {
    platform::RegistryKey key;
    platform::RegistryValue value;
    if (platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kKeySettingKey,
                                    platform::RegistryAccess::Read, key) != platform::win32::kErrorSuccess ||
        key.GetValue(kKeySettingValue, value) != platform::win32::kErrorSuccess ||
        value.type != platform::kRegSz)
        return "";
    std::string text(value.data.begin(), value.data.end());
    // Registry strings can carry their terminator in the data, so the text ends at the first zero
    // byte.
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return FileSystemPath(text.c_str());
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string Octal(mode_t mode) {
    char text[8];
    // The mask drops the file type bits, so mode 0100644 prints as 0644; four digits and the
    // terminator fit in the buffer.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string DefaultKeyFilePath() {
    return platform::UserConfigFolder() + "/discovery/IdFileCipher.key";
}

KeyFileLocation LocateKeyFile() {
    // A configured path wins even when no such file exists; there is no fallback to the per-user
    // key.
    if (std::string configured = ConfiguredKeyFile(); !configured.empty()) return {configured, true};
    return {DefaultKeyFilePath(), false};
}

KeyFileVerdict JudgeKeyFile(const struct stat& info, uid_t user) {
    // The type is tested first, because the size is only meaningful for a regular file. The first
    // rule broken decides the verdict, so a file that is both too open and of the wrong size is
    // reported as TooOpen.
    if (!S_ISREG(info.st_mode)) return KeyFileVerdict::NotRegular;
    if (info.st_uid != user && info.st_uid != 0) return KeyFileVerdict::ForeignOwner;
    // Mode 0640 has none of these bits and passes; 0644 fails on read for others and 0660 on write
    // for the group.
    if ((info.st_mode & (S_IWGRP | S_IRWXO)) != 0) return KeyFileVerdict::TooOpen;
    if (info.st_size != static_cast<off_t>(kKeyFileSize)) return KeyFileVerdict::WrongSize;
    return KeyFileVerdict::Accepted;
}

int OpenKeyFile(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::string KeyFileProblem(const KeyFileLocation& location, bool willCreate) {
    const std::string& path = location.path;
    const int fd = OpenKeyFile(path);
    if (fd < 0) {
        // errno is saved at once, since building the message may change it.
        const int error = errno;
        if (error != ENOENT) return "cannot read the key file " + Quoted(path) + ": " + std::strerror(error);
        if (location.configured)
            return "the key file " + Quoted(path) + " that HKEY_LOCAL_MACHINE\\" + kKeySettingKey + " " +
                   kKeySettingValue + " names does not exist";
        // Only the per-user key gets this far, so `willCreate` never excuses a missing configured
        // file.
        if (willCreate) return "";
        return "there is no key file " + Quoted(path) + " yet (the first ID file written makes it)";
    }
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    // Saved before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (!statted) return "cannot read the key file " + Quoted(path) + ": " + std::strerror(error);
    // The effective user is the one whose rights the open used, so ownership is judged against it.
    const uid_t user = ::geteuid();
    switch (JudgeKeyFile(info, user)) {
        case KeyFileVerdict::Accepted:
            return "";
        case KeyFileVerdict::NotRegular:
            return "the key file " + Quoted(path) + " is not a regular file";
        case KeyFileVerdict::ForeignOwner:
            return Quoted(path) + " is owned by uid " + std::to_string(info.st_uid) + ", not by you (uid " +
                   std::to_string(user) + ") or root";
        case KeyFileVerdict::TooOpen:
            return "Permissions " + Octal(info.st_mode) + " for " + Quoted(path) +
                   " are too open; it must be readable by its owner only (0600), or also by its group "
                   "(0640), and writable by nobody else";
        case KeyFileVerdict::WrongSize:
            return "the key file " + Quoted(path) + " holds " + std::to_string(info.st_size) +
                   " bytes, not a key of " + std::to_string(kKeyFileSize);
    }
    return "";
}

}  // namespace id_file_cipher
