// Every pairing of an SNMPv3 authentication and privacy protocol as one
// snmpd user each: the agent's protocol names (createUser) beside the codes
// our side is given, so that a test can ask one real agent in every pairing.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "snmp/protocol_codes.h"

namespace lab {

struct V3ProtocolUser {
    V3User user;  // name, snmpd's protocol names and passwords
    int authCode;
    int privCode;
};

inline std::vector<V3ProtocolUser> EveryV3ProtocolUser() {
    struct Name {
        const char* agent;
        int code;
    };
    static const Name kAuth[] = {{"MD5", snmp::kAuthHmacMd5},        {"SHA", snmp::kAuthHmacSha},
                                 {"SHA-224", snmp::kAuthHmacSha224}, {"SHA-256", snmp::kAuthHmacSha256},
                                 {"SHA-384", snmp::kAuthHmacSha384}, {"SHA-512", snmp::kAuthHmacSha512}};
    static const Name kPriv[] = {{"", snmp::kPrivNone},
                                 {"DES", snmp::kPrivCbcDes},
                                 {"AES", snmp::kPrivCfbAes128},
                                 {"AES-192", snmp::kPrivCfbAes192},
                                 {"AES-256", snmp::kPrivCfbAes256}};
    // "SHA-512" and "AES-256" give the user "sha512aes256".
    const auto word = [](std::string text) {
        std::string out;
        for (const char c : text)
            if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out.empty() ? std::string("none") : out;
    };
    std::vector<V3ProtocolUser> users;
    for (const Name& auth : kAuth) {
        for (const Name& priv : kPriv) {
            const std::string name = word(auth.agent) + word(priv.agent);
            users.push_back(
                {{name, auth.agent, name + "-auth-pw", priv.agent, name + "-priv-pw"}, auth.code, priv.code});
        }
    }
    return users;
}

}  // namespace lab
