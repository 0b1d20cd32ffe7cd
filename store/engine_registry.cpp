#include "store/engine_registry.h"

#include <algorithm>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"
#include "store/connection_string_shown.h"

namespace garden::store {

namespace {

bool schemeCharacter(char c) {
    return ascii::isAlnum(c) || c == '+' || c == '.' || c == '-';
}

// The connection string as a message shows it: the scheme only, since what follows may hold a
// password.
std::string shownForm(std::string_view connectionString, std::size_t schemeLength) {
    std::string_view rest = connectionString.substr(schemeLength + 1);
    std::string shown(connectionString.substr(0, schemeLength + 1));
    if (rest.starts_with("//")) {
        shown += "//";
        rest.remove_prefix(2);
    }
    if (!rest.empty()) {
        shown += "…";
    }
    return shown;
}

}  // namespace

std::optional<std::string> firstKeyword(std::string_view connectionString) {
    const std::size_t equals = connectionString.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return std::nullopt;
    }
    std::string_view key = connectionString.substr(0, equals);
    if (!std::all_of(key.begin(), key.end(),
                     [](char c) { return ascii::isAlpha(c) || c == ' ' || c == '_'; })) {
        return std::nullopt;
    }
    while (!key.empty() && key.front() == ' ') {
        key.remove_prefix(1);
    }
    while (!key.empty() && key.back() == ' ') {
        key.remove_suffix(1);
    }
    if (key.empty()) {
        return std::nullopt;
    }
    return ascii::lowerCase(key);
}

std::optional<std::string> uriScheme(std::string_view connectionString) {
    const std::size_t colon = connectionString.find(':');
    if (colon == std::string_view::npos || colon < 2) {
        return std::nullopt;  // no colon, or a drive letter
    }
    const std::string_view name = connectionString.substr(0, colon);
    if (!ascii::isAlpha(name.front()) || !std::all_of(name.begin(), name.end(), schemeCharacter)) {
        return std::nullopt;
    }
    return ascii::lowerCase(name);
}

void EngineRegistry::add(EngineRegistration engine) {
    for (const std::string& scheme : engine.schemes) {
        if (byScheme(scheme) != nullptr) {
            fail(error::kInternal, "Two store engines read connection strings '" + scheme +
                                       ":...': keep the scheme with one of them");
        }
    }
    if (engine.plainPaths) {
        for (const auto& other : engines_) {
            if (other->plainPaths) {
                fail(error::kInternal, "Both " + other->name + " and " + engine.name +
                                           " take plain paths: let one of them take them");
            }
        }
    }
    engines_.push_back(std::make_unique<EngineRegistration>(std::move(engine)));
}

void EngineRegistry::noteMissing(std::string name, std::vector<std::string> schemes) {
    missing_.push_back({std::move(name), std::move(schemes)});
}

const EngineRegistration* EngineRegistry::byScheme(std::string_view scheme) const {
    for (const auto& engine : engines_) {
        if (std::find(engine->schemes.begin(), engine->schemes.end(), scheme) != engine->schemes.end()) {
            return engine.get();
        }
    }
    return nullptr;
}

const EngineRegistration* EngineRegistry::byKeyword(std::string_view keyword) const {
    for (const auto& engine : engines_) {
        if (std::find(engine->keywords.begin(), engine->keywords.end(), keyword) != engine->keywords.end()) {
            return engine.get();
        }
    }
    return nullptr;
}

ResolvedEngine EngineRegistry::resolveProvider(std::string_view connectionString) const {
    const std::size_t equals = connectionString.find('=');
    const std::size_t semicolon = connectionString.find(';', equals);
    std::string_view provider = connectionString.substr(equals + 1, semicolon - equals - 1);
    while (!provider.empty() && provider.front() == ' ') {
        provider.remove_prefix(1);
    }
    while (!provider.empty() && provider.back() == ' ') {
        provider.remove_suffix(1);
    }
    const std::string name = ascii::lowerCase(provider);
    for (const auto& engine : engines_) {
        if (std::find(engine->bridgeProviders.begin(), engine->bridgeProviders.end(), name) ==
            engine->bridgeProviders.end()) {
            continue;
        }
        std::string_view rest =
            semicolon == std::string_view::npos ? std::string_view{} : connectionString.substr(semicolon + 1);
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        const std::optional<std::string> key = firstKeyword(rest);
        if (!key ||
            std::find(engine->keywords.begin(), engine->keywords.end(), *key) == engine->keywords.end()) {
            fail(error::kInvalidConnection, "the provider '" + std::string(provider) +
                                                "' must be followed by what it passes on: write " +
                                                engine->forms);
        }
        return {engine.get(), std::string(rest)};
    }
    for (const auto& engine : engines_) {
        if (engine->fromProvider) {
            if (std::optional<std::string> own = engine->fromProvider(connectionString)) {
                return {engine.get(), std::move(*own)};
            }
        }
    }
    fail(error::kInvalidConnection, "the provider '" + std::string(provider) +
                                        "' is not one this build can use: it understands " +
                                        understoodForms());
}

std::string EngineRegistry::understoodForms() const {
    std::string forms;
    for (const auto& engine : engines_) {
        if (!forms.empty()) {
            forms += " or ";
        }
        forms += engine->forms;
    }
    return forms.empty() ? "no form at all (it has no store engine)" : forms;
}

ResolvedEngine EngineRegistry::resolve(std::string_view connectionString) const {
    if (connectionString.empty()) {
        fail(error::kInvalidConnection,
             "the connection string is empty: give one of the forms this build understands, " +
                 understoodForms());
    }
    if (const std::optional<std::string> key = firstKeyword(connectionString)) {
        if (*key == "provider") {
            return resolveProvider(connectionString);
        }
        if (const EngineRegistration* engine = byKeyword(*key)) {
            return {engine, std::string(connectionString)};
        }
    }
    const std::optional<std::string> scheme = uriScheme(connectionString);
    if (!scheme) {
        for (const auto& engine : engines_) {
            if (engine->plainPaths) {
                return {engine.get(), std::string(connectionString)};
            }
        }
        fail(error::kInvalidConnection, "the connection string '" + withoutPassword(connectionString) +
                                            "' has no scheme: this build understands " + understoodForms());
    }
    if (const EngineRegistration* engine = byScheme(*scheme)) {
        const std::string_view rest = connectionString.substr(scheme->size() + 1);
        if (rest.empty()) {
            fail(error::kInvalidConnection, "the connection string '" + withoutPassword(connectionString) +
                                                "' names no database: write " + engine->forms);
        }
        return {engine, std::string(engine->keepScheme ? connectionString : rest)};
    }
    const std::string shown = shownForm(connectionString, scheme->size());
    for (const Missing& missing : missing_) {
        if (std::find(missing.schemes.begin(), missing.schemes.end(), *scheme) != missing.schemes.end()) {
            fail(error::kInvalidConnection, "unknown connection string form '" + shown +
                                                "': this build has no " + missing.name +
                                                " engine; it understands " + understoodForms());
        }
    }
    fail(error::kInvalidConnection,
         "unknown connection string form '" + shown + "': this build understands " + understoodForms());
}

}  // namespace garden::store
