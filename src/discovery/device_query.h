// One device's identification as a series of GETs, one after the other:
// the sysObjectID; the VK probe when the sysObjectID asks for it; the
// decision; then the name, the model and the location. The series is driven
// from outside, one answer at a time, so that the same decisions serve a
// blocking request object (BroadCastQuery) and a loop that keeps thousands
// of devices in flight (the identification pass).
#pragma once

#include <string>
#include <vector>

#include "caller/language_library.h"
#include "discovery/device_identification.h"
#include "discovery/family_choice.h"
#include "discovery/run_inputs.h"
#include "discovery/run_observer.h"
#include "snmp/get_loop.h"

namespace discovery {

// Each GET of an identification may wait 3 s in all, in five tries: a lost
// datagram then costs 600 ms instead of the whole budget.
inline constexpr int kIdentificationAttempts = 5;
inline constexpr int kIdentificationAttemptMilliseconds = 600;

class DeviceQuery {
public:
    // `inputs`, `language`, `families` and `sink` must outlive the query.
    // A query that asks nothing (no language library, SNMPv3 without its
    // credentials) is over at once; without a language library `sink` hears
    // of it.
    DeviceQuery(const RunInputs& inputs, const caller::LanguageLibrary& language,
                const std::vector<FamilyChoice>& families, std::string address, SnmpVersion version,
                DeviceSink& sink);

    // The OID to GET next from the device; null once the query is over.
    const std::string* Pending() const { return step_ == Step::Over ? nullptr : &oid_; }
    // The answer to the pending GET. The row, the repaint and the family
    // decision go to the sink as they are made; a stop that the sink reports
    // keeps the row out.
    void Answer(const snmp::GetResult& result);
    // Its transport is left for the caller to fill in.
    const ResponderOutcome& outcome() const { return outcome_; }
    const std::string& address() const { return outcome_.address; }
    SnmpVersion version() const { return outcome_.version; }

private:
    enum class Step { SysObjectId, VkProbe, Name, Model, Location, Over };
    void Decide(bool vk310, bool vk320);
    void Ask(Step step, std::string oid);

    const RunInputs& inputs_;
    const caller::LanguageLibrary& language_;
    const std::vector<FamilyChoice>& families_;
    DeviceSink& sink_;
    ResponderOutcome outcome_;
    Step step_ = Step::Over;
    std::string oid_;
    std::string sysObjectId_;
    std::string name_;
    std::string model_;
};

// The loop options of a pass's GETs: the call's community where the run has
// one, else `defaultCommunity`; the ID file's SNMPv3 user when it decrypted;
// the identification's budget of tries.
snmp::GetLoopOptions IdentificationGetOptions(const RunInputs& inputs, const std::string& defaultCommunity);

}  // namespace discovery
