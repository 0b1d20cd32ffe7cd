#pragma once

#include <string>
#include <string_view>

namespace garden::store {

// A connection string as a person may see it, in a message, on standard output or in a log: every
// password in it is shown as "…", and everything else as given. It knows every form a connection
// string of this build may take, and masks:
//   - a URI's password, "scheme://user:PASSWORD@host/...";
//   - a URI's query parameters password and sslpassword ("...?password=PASSWORD&...");
//   - in key=value pairs separated by ';' (ODBC, OLE DB), the values of PWD, Password and any key
//     that ends in " password" (e.g. "Jet OLEDB:Database Password"), in any case, with blanks around
//     the key, and values quoted in braces ("{a;b}", "}}" for a brace), double or single quotes;
//   - libpq's keyword form, blank-separated "password=PASSWORD" or "password = 'a b'".
// A string without any of them (a plain SQLite path, say) comes back unchanged.
std::string withoutPassword(std::string_view connectionString);

}  // namespace garden::store
