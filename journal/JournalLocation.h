// Where a journal lives: a SQLite file given by its path, or a PostgreSQL database given by a URL
// (postgresql://user:password@host:port/database?host=/socket/dir&schema=name&sslmode=...).
#pragma once

#include "journal/JournalSchema.h"

#include <string>
#include <utility>
#include <vector>

namespace rv::journal {

struct SJournalLocation {
    EEngine Engine = EEngine::SQLite;
    std::string Path;  // SQLite
    std::string Host;  // PostgreSQL: a host name, or a socket folder when it begins with '/'
    int Port = 0;      // 0: the server's default
    std::string User;
    std::string Password;
    std::string Database;
    std::string Schema;  // a PostgreSQL schema of its own, created when missing; empty: the default
    std::vector<std::pair<std::string, std::string>> Options;  // libpq options (sslmode, connect_timeout, ...)
};

// An empty text is the default file; throws EJournalError for a URL that cannot be read.
SJournalLocation ParseJournalLocation(const std::string& text);
// $XDG_DATA_HOME/rivanta/journal.sqlite, by default ~/.local/share/rivanta/journal.sqlite.
std::string DefaultJournalPath();
// The location for messages, without the password.
std::string DescribeLocation(const SJournalLocation& location);

}  // namespace rv::journal
