/*
 * Turns a DeviceSetup into lines of snmpd configuration, appended field by field to one string.
 * Names, OIDs and communities go in bare after BareWord has checked them, keywords must match a
 * fixed list in OneOf, and free text and passwords are quoted by QuoteConfigWord. These checks
 * throw std::invalid_argument, so a caller gets the whole fragment or none of it. Only extraConfig
 * is copied as it stands.
 */
#include "lab/agent_config.h"

#include <algorithm>
#include <stdexcept>

namespace lab {
namespace {

// Takes each byte as unsigned, so bytes from 0x80 up fail the last test instead of turning
// negative. The first test covers blanks, tabs, line breaks and NUL.
bool IsBareWord(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return c <= ' ' || c == '"' || c == '\'' || c == '\\' || c == '#' || c >= 0x7f;
    });
}

// Hands back its own argument so that the check can sit inside a concatenation. The reference
// lives only as long as the string passed in.
const std::string& BareWord(const std::string& text, const char* what) {
    if (!IsBareWord(text))
        throw std::invalid_argument(std::string("lab: unusable ") + what + ": '" + text + "'");
    return text;
}

// The match is exact and minds the case: "sha" throws where "SHA" is listed.
const std::string& OneOf(const std::string& text, std::initializer_list<const char*> allowed,
                         const char* what) {
    for (const char* option : allowed)
        if (text == option) return text;
    throw std::invalid_argument(std::string("lab: unknown ") + what + ": '" + text + "'");
}

}  // namespace

std::string QuoteConfigWord(const std::string& text) {
    // snmpd reads a quoted word up to the next unescaped quote; a backslash
    // takes the next character as it is. A line break would end the line.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0')
            throw std::invalid_argument("lab: a configuration value cannot hold line breaks or NUL");
        // For example a"b\c becomes "a\"b\\c" with its outer quotes.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string AgentConfig(const DeviceSetup& device) {
    std::string conf;
    if (!device.sysObjectId.empty())
        conf += "sysobjectid " + BareWord(device.sysObjectId, "sysObjectID") + "\n";
    if (!device.community.empty()) {
        const std::string& community = BareWord(device.community, "community");
        if (device.communityVersions.empty()) {
            conf += "rocommunity " + community + " default\n";
            conf += "rocommunity6 " + community + " default\n";
        } else {
            // rocommunity grants both versions; one alone takes the view
            // based access control lines that it stands for.
            const std::string& version = OneOf(device.communityVersions, {"v1", "v2c"}, "community version");
            // These lines form a chain: com2sec maps the community from any source to a security
            // name, group ties that name to the one version, and access lets the group read the
            // view of the whole tree but neither write nor notify.
            conf += "com2sec labCommunity default " + community + "\n";
            conf += "com2sec6 labCommunity default " + community + "\n";
            conf += "group labCommunityGroup " + version + " labCommunity\n";
            conf += "view labAll included .1\n";
            conf += "access labCommunityGroup \"\" " + version + " noauth exact labAll none none\n";
        }
    } else if (!device.communityVersions.empty()) {
        throw std::invalid_argument("lab: community versions without a community");
    }
    for (const Override& item : device.overrides) {
        conf += "override " + BareWord(item.oid, "override OID") + " " +
                OneOf(item.type, {"integer", "uinteger", "octet_str", "object_id", "counter", "null"},
                      "override type");
        // A null override has no value, so item.value is ignored for it.
        if (item.type != "null") conf += " " + QuoteConfigWord(item.value);
        conf += "\n";
    }
    for (const V3User& user : device.users) {
        const std::string& name = BareWord(user.name, "user name");
        conf +=
            "createUser " + name + " " +
            OneOf(user.auth, {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}, "authentication") +
            " " + QuoteConfigWord(user.authPassword);
        if (!user.priv.empty())
            conf += " " + OneOf(user.priv, {"DES", "AES", "AES-192", "AES-256"}, "privacy") + " " +
                    QuoteConfigWord(user.privPassword);
        // The leading line break ends the createUser line, left open for the optional privacy
        // words. With a privacy protocol the user must encrypt; without one, authentication is
        // enough and privPassword is ignored.
        conf += "\nrouser " + name + (user.priv.empty() ? " auth\n" : " priv\n");
    }
    if (!device.extraConfig.empty()) {
        conf += device.extraConfig;
        // Keeps whatever is appended to the fragment later from running into the last line.
        if (conf.back() != '\n') conf += "\n";
    }
    return conf;
}

}  // namespace lab
