#include "discovery/device_query.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "caller/caller.h"
#include "platform/text_encoding.h"
#include "snmp/enterprise.h"
#include "snmp/model_type.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"

namespace discovery {
namespace {

// Values are read into 260-byte buffers: at most 259 bytes, up to the first
// zero byte.
constexpr size_t kValueTextLimit = 259;
constexpr int kLanguageStringBufferSize = 256;
constexpr const char* kVk320ModelName = "VK-320";
constexpr std::string_view kNetSnmpAgentSysObjectId = "1.3.6.1.4.1.8072.3.2.10";
constexpr const char* kModelOid = "1.3.6.1.2.1.1.5.0";

std::string UpToZero(std::string text) {
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

std::string BufferText(const snmp::GetResult& result) {
    if (!result.ok()) return {};
    std::string text = result.value.substr(0, kValueTextLimit);
    return UpToZero(std::move(text));
}

ResponderResult ResultOfFailedRequest(snmp::GetError error) {
    switch (error) {
        case snmp::GetError::Timeout:
            return ResponderResult::NoAnswer;
        case snmp::GetError::Authentication:
            return ResponderResult::AuthenticationFailed;
        case snmp::GetError::Stopped:
            return ResponderResult::Dropped;
        default:
            return ResponderResult::RequestFailed;
    }
}

// Agents on Windows hosts and net-snmp agents may be the external VK
// controllers; their model name tells.
bool MayBeVkController(std::string_view sysObjectId) {
    return platform::EqualsIgnoringCase(sysObjectId, snmp::kWindowsAgentSysObjectId) ||
           platform::EqualsIgnoringCase(sysObjectId, kNetSnmpAgentSysObjectId);
}

}  // namespace

DeviceQuery::DeviceQuery(const RunInputs& inputs, const caller::LanguageLibrary& language,
                         const std::vector<FamilyChoice>& families, std::string address, SnmpVersion version,
                         DeviceSink& sink)
    : inputs_(inputs), language_(language), families_(families), sink_(sink) {
    outcome_.address = std::move(address);
    outcome_.version = version;
    if (!language_) {
        sink_.ReportLanguageLibraryMissing();
        outcome_.detail = "no language library";
        return;
    }
    if (version == SnmpVersion::V3 && !inputs_.idFileDecrypted) {
        outcome_.detail = "the ID file did not decrypt";
        return;
    }
    Ask(Step::SysObjectId, snmp::kSysObjectIdOid);
}

void DeviceQuery::Ask(Step step, std::string oid) {
    step_ = step;
    oid_ = std::move(oid);
}

void DeviceQuery::Answer(const snmp::GetResult& result) {
    switch (step_) {
        case Step::SysObjectId:
            if (!result.ok()) {
                outcome_.result = ResultOfFailedRequest(result.error);
                outcome_.detail = result.errorText;
                step_ = Step::Over;
                return;
            }
            sysObjectId_ = UpToZero(result.value);
            outcome_.detail = "sysObjectID " + sysObjectId_;
            if (MayBeVkController(sysObjectId_))
                Ask(Step::VkProbe, snmp::ControllerModelNameOid());
            else
                Decide(false, false);
            return;
        case Step::VkProbe: {
            bool vk310 = false, vk320 = false;
            if (result.ok()) {
                const std::string modelName = BufferText(result);
                const std::string vk310Name =
                    language_.String(snmp::kVk310ModelNameString, kLanguageStringBufferSize);
                const std::string vk310AltName =
                    language_.String(snmp::kVk310AltModelNameString, kLanguageStringBufferSize);
                if (platform::EqualsIgnoringCase(modelName, vk310Name) ||
                    platform::EqualsIgnoringCase(modelName, vk310AltName)) {
                    vk310 = true;
                } else if (platform::EqualsIgnoringCase(modelName, kVk320ModelName)) {
                    vk320 = true;
                }
            }
            Decide(vk310, vk320);
            return;
        }
        case Step::Name:
            name_ = BufferText(result);
            Ask(Step::Model, kModelOid);
            return;
        case Step::Model:
            model_ = BufferText(result);
            Ask(Step::Location, snmp::EnterpriseOid(".2.3.50.1.2.4.1.4.1.1"));
            return;
        case Step::Location: {
            step_ = Step::Over;
            const std::string location = BufferText(result);
            if (AddDeviceToList(sink_, language_, name_, outcome_.address, location, model_,
                                outcome_.version)) {
                sink_.Repaint();
                outcome_.result = ResponderResult::Listed;
            }
            return;
        }
        case Step::Over:
            return;
    }
}

void DeviceQuery::Decide(bool vk310, bool vk320) {
    bool accepted = false;
    bool nameWithInstance = false;  // the device-name OID gets ".1"
    if (inputs_.caller.IsConfigured()) {
        const FamilyDecision decision = DecideFamily(families_, sysObjectId_);
        if (decision.searched) sink_.FamilyDecided(sysObjectId_);
        // The family that accepts has just been marked found, so some
        // checked family is found: the name is read with ".1".
        accepted = nameWithInstance = decision.accepted;
    } else {
        const LegacyFamilyDecision legacy = DecideLegacyFamily(sysObjectId_, vk310, vk320, inputs_.settings);
        accepted = legacy.accepted;
        nameWithInstance = legacy.familyMatch;
    }
    step_ = Step::Over;
    if (!accepted) {
        outcome_.result = ResponderResult::FamilyRejected;
        return;
    }
    outcome_.result = ResponderResult::Dropped;
    if (sink_.StopRequested()) return;
    std::string nameOid = snmp::EnterpriseOid(".2.3.50.1.2.3.1.2.1");
    if (nameWithInstance) nameOid += ".1";
    Ask(Step::Name, std::move(nameOid));
}

snmp::GetLoopOptions IdentificationGetOptions(const RunInputs& inputs, const std::string& defaultCommunity) {
    snmp::GetLoopOptions options;
    const std::optional<std::string> callCommunity = store::CallCommunityFor(inputs.caller);
    options.community = callCommunity ? *callCommunity : defaultCommunity;
    if (inputs.idFileDecrypted) {
        const store::IdFileItems& items = inputs.credentials.idFile;
        options.user.name = items.user;
        options.user.authPassword = items.authPassword;
        options.user.privPassword = items.privPassword;
        options.user.securityLevel = snmp::SecurityLevelForPrivacy(items.privProtocol);
        options.user.authProtocol = items.authProtocol;
        options.user.privProtocol = items.privProtocol;
    }
    options.attempts = kIdentificationAttempts;
    options.attemptMilliseconds = kIdentificationAttemptMilliseconds;
    return options;
}

}  // namespace discovery
