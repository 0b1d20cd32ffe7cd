/*
 * Reads connection strings into key/value pairs, writes values back in ODBC's quoting, and turns
 * an OLE DB string that names a provider listed in kProviders into an ODBC string for that
 * vendor's driver. odbcStringForProvider drives the rest: it reads the pairs, matches the Provider
 * value through formOf, maps each key with odbcKey, requotes each value with odbcValue and checks
 * that a database was named. Every refusal goes through refuse, which fails with
 * error::kInvalidConnection and does not return.
 */
#include "store/odbc/provider_strings.h"

#include <algorithm>
#include <array>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"

namespace garden::store {

namespace {

[[noreturn]] void refuse(const std::string& why) {
    fail(error::kInvalidConnection, "the connection string " + why);
}

// The quoted value that starts at text[at] (a quote or an opening brace): its text, and where the
// reading goes on (past the closer).
std::string quotedValue(std::string_view text, std::size_t& at, const std::string& key) {
    // A brace closes with '}', a quote with the same quote. Example: {a}}b} gives a}b and "x""y"
    // gives x"y; at then points just past the final closer.
    const char close = text[at] == '{' ? '}' : text[at];
    std::string value;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] != close) {
            value += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == close) {  // a doubled closer stands for itself
            value += close;
            ++i;
            continue;
        }
        at = i + 1;
        return value;
    }
    // The text ended with no single closer; refuse does not return, so no value comes back.
    refuse("opens a quote in the value of '" + key +
           "' that does not close: close it, or write the value without it");
}

}  // namespace

std::vector<ConnectionPair> readConnectionPairs(std::string_view connectionString) {
    const std::string_view text = connectionString;
    std::vector<ConnectionPair> pairs;
    std::size_t at = 0;
    std::string previousKey;
    while (at < text.size()) {
        // Separators and blanks between pairs are skipped, so ";;" or a leading or trailing ';'
        // gives no pair.
        if (text[at] == ';' || ascii::isBlank(text[at])) {
            ++at;
            continue;
        }
        const std::size_t equals = text.find('=', at);
        const std::size_t semicolon = text.find(';', at);
        // Example: "Data Source=a;b" fails naming 'Data Source', since the value a ends at ';' and
        // b has no '='.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            refuse(previousKey.empty()
                       ? std::string(
                             "starts with a part that has no '=': write key=value pairs separated by ';'")
                       : "has a part without '=' after the key '" + previousKey +
                             "': quote a value that holds ';' (\"a;b\")");
        }
        ConnectionPair pair;
        // Everything up to the first '=' is the key, so a key cannot hold '='.
        pair.key = std::string(ascii::trimBlanks(text.substr(at, equals - at)));
        at = equals + 1;
        while (at < text.size() && ascii::isBlank(text[at])) {
            ++at;
        }
        // Only a quote or brace as the first non-blank character of the value quotes it; a quote
        // later on is kept as an ordinary character.
        if (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == '{')) {
            pair.value = quotedValue(text, at, pair.key);
            while (at < text.size() && ascii::isBlank(text[at])) {
                ++at;
            }
            // After the closer only blanks may come before ';' or the end; at stays on the ';',
            // which the next round skips. Example: Password="a;b";UID=x gives a;b and x.
            if (at < text.size() && text[at] != ';') {
                refuse("has more after the quoted value of '" + pair.key +
                       "': end the value at its quote and follow it with ';'");
            }
        } else {
            // An unquoted value runs to the next ';' or the end of the text, with blanks at both
            // ends trimmed.
            const std::size_t end = std::min(text.find(';', at), text.size());
            pair.value = std::string(ascii::trimBlanks(text.substr(at, end - at)));
            at = end;
        }
        previousKey = pair.key;
        // Repeated keys are all kept, in order; callers decide which one wins.
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::string odbcValue(std::string_view value) {
    // Example: "a}b" becomes "{a}}b}" and " x" becomes "{ x}"; an empty value or "abc" stays as it
    // is. Only '}' is doubled, since a braced value ends only at a single '}'.
    const bool braces = value.find_first_of(";{}") != std::string_view::npos ||
                        (!value.empty() && (ascii::isBlank(value.front()) || ascii::isBlank(value.back())));
    if (!braces) {
        return std::string(value);
    }
    std::string out = "{";
    for (const char c : value) {
        out += c;
        if (c == '}') {
            out += '}';
        }
    }
    return out + "}";
}

namespace {

// Chooses which key table odbcKey uses for a provider.
enum class Family { Access, SqlServer };

struct ProviderForm {
    std::string_view provider;  // lower case; a trailing '*' takes any version after it
    Family family;
    std::string_view driver;
};

// The providers and the ODBC driver of the same vendor and generation.
constexpr std::array<ProviderForm, 11> kProviders{{
    {"microsoft.jet.oledb.4.0", Family::Access, "Microsoft Access Driver (*.mdb)"},
    {"microsoft.ace.oledb.*", Family::Access, "Microsoft Access Driver (*.mdb, *.accdb)"},
    {"sqloledb", Family::SqlServer, "SQL Server"},
    {"sqloledb.1", Family::SqlServer, "SQL Server"},
    {"sqlncli", Family::SqlServer, "SQL Native Client"},
    {"sqlncli10", Family::SqlServer, "SQL Server Native Client 10.0"},
    {"sqlncli10.1", Family::SqlServer, "SQL Server Native Client 10.0"},
    {"sqlncli11", Family::SqlServer, "SQL Server Native Client 11.0"},
    {"sqlncli11.1", Family::SqlServer, "SQL Server Native Client 11.0"},
    {"msoledbsql", Family::SqlServer, "ODBC Driver 17 for SQL Server"},
    {"msoledbsql19", Family::SqlServer, "ODBC Driver 18 for SQL Server"},
}};

// The name is lowered first, so case never matters. Entries are tried in order and the first match
// wins: "SQLNCLI11.1" matches only its exact entry, while any version after the ACE entry's
// prefix, such as 16.0, matches the starred one.
const ProviderForm* formOf(std::string_view provider) {
    const std::string name = ascii::lowerCase(provider);
    for (const ProviderForm& form : kProviders) {
        if (form.provider.ends_with('*') ? name.starts_with(form.provider.substr(0, form.provider.size() - 1))
                                         : name == form.provider) {
            return &form;
        }
    }
    return nullptr;
}

// The ODBC key of an OLE DB key of one family, or nothing for a key left out.
std::string_view odbcKey(Family family, std::string_view key) {
    // Keys match in any case. The Access family maps only four keys; any other key of either
    // family gives an empty view, which the caller skips.
    const std::string k = ascii::lowerCase(key);
    if (family == Family::Access) {
        if (k == "data source")
            return "DBQ";
        if (k == "jet oledb:database password")
            return "PWD";
        if (k == "user id")
            return "UID";
        if (k == "jet oledb:system database")
            return "SystemDB";
        return {};
    }
    // Several OLE DB spellings fold into one ODBC key; when two of them appear, the caller keeps
    // the first.
    if (k == "data source" || k == "server" || k == "address" || k == "addr" || k == "network address")
        return "Server";
    if (k == "initial catalog" || k == "database")
        return "Database";
    if (k == "user id" || k == "uid")
        return "UID";
    if (k == "password" || k == "pwd")
        return "PWD";
    if (k == "integrated security" || k == "trusted_connection")
        return "Trusted_Connection";
    if (k == "app" || k == "application name")
        return "APP";
    if (k == "workstation id")
        return "WSID";
    return {};
}

}  // namespace

std::optional<std::string> odbcStringForProvider(std::string_view connectionString) {
    const std::vector<ConnectionPair> pairs = readConnectionPairs(connectionString);
    const ProviderForm* form = nullptr;
    // Every Provider pair must name a known provider, else the string is not one this converts;
    // when several do, the last decides the driver.
    for (const ConnectionPair& pair : pairs) {
        if (ascii::equalsIgnoringCase(pair.key, "provider")) {
            form = formOf(pair.value);
            if (form == nullptr) {
                return std::nullopt;
            }
        }
    }
    // No Provider key at all: nothing to convert.
    if (form == nullptr) {
        return std::nullopt;
    }
    // Example: "Provider=SQLOLEDB;Data Source=srv;Initial Catalog=g;Integrated Security=SSPI"
    // gives "Driver={SQL Server};Server=srv;Database=g;Trusted_Connection=Yes"; the Provider pair
    // maps to no key and is dropped.
    std::string out = "Driver={" + std::string(form->driver) + "}";
    bool database = false;
    std::vector<std::string_view> written;
    for (const ConnectionPair& pair : pairs) {
        const std::string_view key = odbcKey(form->family, pair.key);
        if (key.empty()) {
            continue;
        }
        std::string value = pair.value;
        // Any other value (false, no) writes nothing, and because this test comes before the
        // repeat check, it leaves the key free for a later yes.
        if (key == "Trusted_Connection") {
            const std::string v = ascii::lowerCase(value);
            if (v != "sspi" && v != "true" && v != "yes") {
                continue;
            }
            value = "Yes";
        }
        if (std::find(written.begin(), written.end(), key) != written.end()) {
            continue;  // of two keys for one ODBC key the first wins, as ODBC reads a repeated key
        }
        written.push_back(key);
        // Only DBQ or Server counts as naming the database; a Database key alone does not.
        database = database || key == "DBQ" || key == "Server";
        out += ";" + std::string(key) + "=" + odbcValue(value);
    }
    // The message shows the keys the family needs, never a value taken from the string.
    if (!database) {
        refuse(std::string("names no database: write ") +
               (form->family == Family::Access ? "Data Source=FILE.mdb"
                                               : "Data Source=HOST;Initial Catalog=DB") +
               " after the provider");
    }
    return out;
}

}  // namespace garden::store
