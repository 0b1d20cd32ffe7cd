#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/store_engine.h"
#include "store/account_store.h"
#include "store/database_backup.h"
#include "store/player_admin.h"

namespace garden::store {

// What an engine opens for a database it understands. The location is the connection string as
// the engine reads it (see EngineRegistration::keepScheme).
struct EngineFactories {
    std::function<std::unique_ptr<EngineConnection>(const std::string& location)> connect;
    std::function<std::unique_ptr<PlayerAdmin>(const std::string& location, bool create)> playerAdmin;
    std::function<std::unique_ptr<AccountStore>(const std::string& location, bool create)> accountStore;
    BackupFactories backup;  // empty where the database's own tools back it up
};

// One engine and the connection string forms it understands.
struct EngineRegistration {
    std::string name;                  // as messages name it: "SQLite"
    std::vector<std::string> schemes;  // URI schemes it reads, lower case, without ':': "sqlite"
    bool plainPaths = false;           // a string with no scheme is a file path for this engine
    // The location is the whole string (a URI the engine's client library reads) rather than
    // what follows "scheme:".
    bool keepScheme = false;
    std::string forms;  // how to write its forms, for messages: "sqlite:PATH or a plain file path"
    EngineFactories open;
    // Keys, lower case, that start the key=value strings it reads as they are: "driver", "dsn".
    std::vector<std::string> keywords;
    // Providers, lower case, of "Provider=NAME;..." strings whose remainder (one of its key=value
    // forms) it reads: the data-access library's bridge to it.
    std::vector<std::string> bridgeProviders;
    // A "Provider=NAME;..." string of another provider, rewritten to the engine's own form when it
    // reaches the same database another way; nothing when it does not know the provider.
    std::function<std::optional<std::string>(std::string_view connectionString)> fromProvider;
};

// The engine a connection string names, and where its database is.
struct ResolvedEngine {
    const EngineRegistration* engine = nullptr;
    std::string location;
};

// Maps the form of a connection string to its engine. A form is a URI scheme ("name:" where the
// name is a letter followed by one or more letters, digits, '+', '.' or '-'), a list of key=value
// pairs whose first key an engine reads ("Driver=...;...", "Provider=NAME;..."), or, for one
// engine, a plain path: anything else, a Windows drive letter ("C:\...") included.
class EngineRegistry {
  public:
    // Adds an engine; a scheme that another engine reads already, or a second engine for plain
    // paths, fails with error::kInternal.
    void add(EngineRegistration engine);
    // Names an engine that connection strings may ask for but this build lacks, so that the
    // message says so. A registered engine for the same scheme wins over the note.
    void noteMissing(std::string name, std::vector<std::string> schemes);

    // The engine of a connection string. An empty string, a form no engine of this build
    // understands, or a scheme with nothing after it fails with error::kInvalidConnection and a
    // message that names the forms this build understands.
    ResolvedEngine resolve(std::string_view connectionString) const;

    // The forms of all engines, for messages: "sqlite:PATH or a plain file path".
    std::string understoodForms() const;

  private:
    struct Missing {
        std::string name;
        std::vector<std::string> schemes;
    };
    const EngineRegistration* byScheme(std::string_view scheme) const;
    const EngineRegistration* byKeyword(std::string_view keyword) const;
    // A "Provider=NAME;..." string: the engine of the bridge and the remainder, or a failure.
    ResolvedEngine resolveProvider(std::string_view connectionString) const;
    std::vector<std::unique_ptr<EngineRegistration>> engines_;
    std::vector<Missing> missing_;
};

// The first key, lower case, of a connection string of key=value pairs ("Driver=x;..." gives
// "driver"), or nothing when it does not start with letters, blanks and '='.
std::optional<std::string> firstKeyword(std::string_view connectionString);

// The lower-case URI scheme a connection string starts with, or nothing for a plain path.
std::optional<std::string> uriScheme(std::string_view connectionString);

// The engines of this build. A new engine is one more registration in built_in_engines.cpp.
const EngineRegistry& builtInEngines();

}  // namespace garden::store
