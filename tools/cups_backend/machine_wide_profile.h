// A backend that cupsd runs has no user: it runs as cupsd's unprivileged
// user (lp), with HOME at cupsd's spool folder for temporary files. So that
// its discovery reads the machine-wide settings only and never a per-user
// store that happens to lie there, the per-user locations are pointed at an
// empty private folder for the run, which is removed afterwards.
#pragma once

#include <optional>
#include <string>

namespace cups_backend {

class MachineWideProfile {
public:
    // Makes the folder (0700, below $TMPDIR when that is an absolute path,
    // else /tmp) and points HOME, USERPROFILE, XDG_CONFIG_HOME and the
    // per-user registry store (DISCOVERY_HKCU_DB) into it. Nothing and
    // `error` when the folder cannot be made.
    static std::optional<MachineWideProfile> Make(std::string& error);

    MachineWideProfile(MachineWideProfile&& other) noexcept;
    MachineWideProfile& operator=(MachineWideProfile&&) = delete;
    MachineWideProfile(const MachineWideProfile&) = delete;
    ~MachineWideProfile();

    const std::string& folder() const { return folder_; }

private:
    explicit MachineWideProfile(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

}  // namespace cups_backend
