/*
 * Runs the operator's admin subcommand. parseAdminArgs checks the words and options into an
 * AdminRequest, then adminCommand opens the store with one connection and hands off to drain,
 * list-reports, show or a sanction. Sanctions and drain orders are written to the database first
 * and only then announced on the Redis bus when --bus is given, with just the new id on the
 * channel. Player text goes through shown before it reaches the terminal. Exit codes are 0 on
 * success, 1 when the database fails and 2 for a usage error or a request that would change
 * nothing.
 */
#include "server/admin.h"

#include "server/accounts.h"
#include "server/bus.h"
#include "server/config.h"
#include "server/names.h"
#include "server/redisbus.h"
#include "server/sanctions.h"
#include "server/serverlog.h"

#include <hiredis/hiredis.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace {

// Printed for --help or -h, and after every parse error.
const char* const usage =
    "usage: zelvikfootball-server admin [--db DB] [--db-password-file FILE] [--bus URL] [--author NAME] "
    "COMMAND\n"
    "  mute NAME --minutes N --reason TEXT   no chat for N minutes (1-525600)\n"
    "  kick NAME [--reason TEXT]             closes the player's connection\n"
    "  ban NAME --days N|--forever --reason TEXT   no login for N days (1-36500) or for good\n"
    "  unban NAME [--reason TEXT]            lifts a ban\n"
    "  list-reports                          the players' last 100 reports\n"
    "  show NAME                             the account, its sanctions and the reports on it\n"
    "  drain [--instance ID]                 the instance (its --instance, else its port), or every one\n"
    "                                        on the database, takes no new logins or matches, lets its\n"
    "                                        matches finish (--drain-seconds) and exits\n";

// The byte limit for --reason; the error text for a bad reason repeats it as 200.
constexpr size_t maxReason = 200;

// Digits only, so signs, spaces and hex are refused; the 12-byte cap keeps strtoll well below
// overflow, so the range check sees the true value. Example: "007" passes as 7, while "0" with min
// 1 fails the range check.
bool wholeNumber(const std::string& s, int64_t min, int64_t max, int64_t& out) {
    if (s.empty() || s.size() > 12)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    const int64_t v = std::strtoll(s.c_str(), nullptr, 10);
    if (v < min || v > max)
        return false;
    out = v;
    return true;
}

// 1-max printable bytes (UTF-8 welcome), not only spaces.
bool plainText(const std::string& s, size_t max) {
    // The limits are in bytes, not characters; tabs and newlines fail as control bytes, and bytes
    // 128 and up pass.
    if (s.empty() || s.size() > max || s.find_first_not_of(' ') == std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c < 32 || c == 127)
            return false;
    return true;
}

// Wall-clock ms since 1970, the unit of every time the store keeps.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Text from players, safe on a terminal: control bytes shown as '?'.
std::string shown(const std::string& s, bool keepNewlines = false) {
    // Works byte by byte on a copy; bytes 128 and up stay as they are, and with keepNewlines only
    // '\n' is kept, so a '\r' still becomes '?'.
    std::string out = s;
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 32 && !(keepNewlines && c == '\n')) || c == 127)
            c = '?';
    return out;
}

// One line such as "ban until <minute> by author: reason"; a ban with untilMs 0 reads "for good",
// and kick and unban carry no time.
std::string describe(const Sanction& s) {
    std::string what = sanctionName(s.kind);
    if (s.kind == SanctionKind::Mute)
        what += " until " + utcMinute(s.untilMs);
    else if (s.kind == SanctionKind::Ban)
        what += s.untilMs ? " until " + utcMinute(s.untilMs) : std::string(" for good");
    return what + " by " + shown(s.author) + ": " + shown(s.reason);
}

// Tells every instance on the bus that a sanction was stored; they read it
// from the database anyway within a second.
void tellBus(const std::string& url, uint64_t id) {
    std::string host;
    int port = 0;
    // A parse failure is not checked here, because parseAdminArgs already refused any --bus that
    // does not parse.
    RedisBus::parseUrl(url, host, port);
    // Two seconds for the connect and, set again below, for the command, so a dead bus holds the
    // tool up only briefly.
    timeval timeout{2, 0};
    redisContext* c = redisConnectWithTimeout(host.c_str(), port, timeout);
    redisReply* r = nullptr;
    if (c && !c->err) {
        redisSetTimeout(c, timeout);
        const std::string text = std::to_string(id);
        // Only the decimal id goes on the channel; the sanction or order itself stays in the
        // database.
        r = static_cast<redisReply*>(redisCommand(c, "PUBLISH %s %s", moderationChannel, text.c_str()));
    }
    // PUBLISH answers with the number of subscribers that got the message; any other reply, or
    // none, is only reported, since the database write already stands.
    if (r && r->type == REDIS_REPLY_INTEGER)
        std::printf("told %lld server instance(s) on %s\n", static_cast<long long>(r->integer), url.c_str());
    else
        std::printf("the bus %s did not answer (%s); the servers read it from the database all the "
                    "same\n",
                    url.c_str(), c && c->err ? c->errstr : "no reply");
    // Both are released on every path, including a context that was allocated but failed to
    // connect.
    if (r)
        freeReplyObject(r);
    if (c)
        redisFree(c);
}

// sanctionFromName's result goes unchecked because only mute, kick, ban and unban reach this
// function: adminCommand returns earlier for drain and list-reports and sends show elsewhere.
int store(AccountStore& accounts, const AdminRequest& q, const Account& account) {
    Sanction s;
    s.account = account.id;
    s.name = account.name;
    s.author = q.author;
    s.createdMs = nowMs();
    sanctionFromName(q.command, s.kind);
    s.reason = q.reason;
    if (q.command == "mute")
        s.untilMs = s.createdMs + q.minutes * 60000;
    if (q.command == "ban")
        s.untilMs = q.forever ? 0 : s.createdMs + q.days * 86400000;
    if (q.command == "unban") {
        // An unban checks the ban in effect right now and stores nothing when there is none,
        // returning 2 so the operator sees that nothing changed.
        std::vector<Sanction> latest;
        if (!accounts.latestSanctions(account.id, latest)) {
            std::fprintf(stderr, "zelvikfootball-server admin: cannot read the sanctions of %s\n",
                         account.name.c_str());
            return 1;
        }
        if (!restrictionsAt(latest, s.createdMs).banned) {
            std::fprintf(stderr, "zelvikfootball-server admin: %s is not banned; nothing changed\n",
                         account.name.c_str());
            return 2;
        }
    }
    if (s.reason.empty())
        s.reason = q.command == "kick" ? "kicked by a moderator" : "lifted by a moderator";
    // addSanction sets s.id, which the log line, the printout and the bus message all use
    // afterwards.
    if (!accounts.addSanction(s)) {
        std::fprintf(stderr, "zelvikfootball-server admin: the database did not store the sanction\n");
        return 1;
    }
    serverLog("admin: sanction %llu on %s (%u): %s", static_cast<unsigned long long>(s.id), s.name.c_str(),
              s.account, describe(s).c_str());
    std::printf("%s: %s (sanction %llu)\n", s.name.c_str(), describe(s).c_str(),
                static_cast<unsigned long long>(s.id));
    if (!q.bus.empty())
        tellBus(q.bus, s.id);
    return 0;
}

void printReports(const std::vector<Report>& reports) {
    if (reports.empty())
        std::printf("  none\n");
    for (const Report& r : reports) {
        std::printf("  %llu  %s  %s on %s: %s\n", static_cast<unsigned long long>(r.id),
                    utcMinute(r.createdMs).c_str(), r.reporterName.c_str(), r.accountName.c_str(),
                    shown(r.reason).c_str());
        const std::string chat = shown(r.chat, true);
        // Prints each line of the quoted chat indented after "| ". A trailing newline ends the
        // loop without an extra empty line, while an empty line in the middle prints as an empty
        // quote: "a\n\nb" gives "a", "" and "b".
        size_t at = 0;
        while (at < chat.size()) {
            size_t end = chat.find('\n', at);
            if (end == std::string::npos)
                end = chat.size();
            std::printf("      | %s\n", chat.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
}

int show(AccountStore& accounts, const Account& a) {
    std::vector<Sanction> all, latest;
    std::vector<Report> reports;
    // All three reads must succeed before anything is printed, so a failed read leaves no partial
    // account on the terminal.
    if (!accounts.sanctionsOf(a.id, all) || !accounts.latestSanctions(a.id, latest) ||
        !accounts.reports(a.id, reports)) {
        std::fprintf(stderr, "zelvikfootball-server admin: cannot read the sanctions and reports of %s\n",
                     a.name.c_str());
        return 1;
    }
    std::printf("%s (account %u): played %u, won %u, lost %u, drawn %u; rating %.1f\n", a.name.c_str(), a.id,
                a.stats.played, a.stats.won, a.stats.lost, a.stats.drawn, a.rating.rating);
    // Evaluated at the moment of the call, so a ban or mute whose end has passed does not show as
    // in force.
    const Restrictions now = restrictionsAt(latest, nowMs());
    if (now.banned)
        std::printf("banned %s: %s\n",
                    now.banUntilMs ? ("until " + utcMinute(now.banUntilMs)).c_str() : "for good",
                    shown(now.banReason).c_str());
    else
        std::printf("not banned\n");
    if (now.muteUntilMs)
        std::printf("muted until %s: %s\n", utcMinute(now.muteUntilMs).c_str(),
                    shown(now.muteReason).c_str());
    else
        std::printf("not muted\n");
    std::printf("sanctions, newest first:\n");
    if (all.empty())
        std::printf("  none\n");
    for (const Sanction& s : all)
        std::printf("  %llu  %s  %s\n", static_cast<unsigned long long>(s.id), utcMinute(s.createdMs).c_str(),
                    describe(s).c_str());
    std::printf("reports on %s, newest first:\n", a.name.c_str());
    printReports(reports);
    return 0;
}

// As the server's --instance takes it.
bool instanceName(const std::string& s) {
    // Up to 64 bytes of letters, digits, '-', '_' or '.'; the unsigned char cast keeps isalnum
    // defined for bytes above 127.
    if (s.empty() || s.size() > 64)
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

int drain(AccountStore& accounts, const AdminRequest& q) {
    DrainOrder d;
    // An empty instance makes an order for every instance on the database; addDrain sets d.id.
    d.instance = q.instance;
    d.author = q.author;
    if (!accounts.addDrain(d, nowMs())) {
        std::fprintf(stderr, "zelvikfootball-server admin: the database did not store the drain order\n");
        return 1;
    }
    const std::string which = q.instance.empty() ? std::string("every instance") : "instance " + q.instance;
    serverLog("admin: drain order %llu for %s by %s", static_cast<unsigned long long>(d.id), which.c_str(),
              d.author.c_str());
    // describeDatabase keeps a PostgreSQL password out of the printed line.
    std::printf("drain order %llu for %s on %s\n", static_cast<unsigned long long>(d.id), which.c_str(),
                describeDatabase(q.db).c_str());
    if (!q.bus.empty())
        tellBus(q.bus, d.id);
    return 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    // Any stat failure, a permission error included, counts as missing.
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

bool parseAdminArgs(int argc, const char* const* argv, AdminRequest& q, std::string& error) {
    // Resets q, so nothing from an earlier parse carries over; the database defaults to the
    // server's own dbPath.
    q = AdminRequest();
    q.db = ServerConfig().dbPath;
    bool reasonGiven = false;
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Takes the next argument whatever it looks like, so "--reason --forever" makes
        // "--forever" the reason text.
        auto value = [&](std::string& into) {
            if (!hasValue) {
                error = a + " wants a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--db" || a == "--db-password-file" || a == "--bus" || a == "--author" || a == "--reason" ||
            a == "--minutes" || a == "--days" || a == "--instance") {
            if (!value(v))
                return false;
            // An option given twice keeps its last value.
            if (a == "--db")
                q.db = v;
            else if (a == "--db-password-file")
                q.passwordFile = v;
            else if (a == "--bus")
                q.bus = v;
            else if (a == "--author")
                q.author = v;
            else if (a == "--instance") {
                if (!instanceName(v)) {
                    error = "--instance wants an instance's name (1-64 letters, digits, '-', '_' or '.'), "
                            "not \"" +
                            shown(v) + "\"";
                    return false;
                }
                q.instance = v;
            } else if (a == "--reason") {
                q.reason = v;
                reasonGiven = true;
            } else if (a == "--minutes" && !wholeNumber(v, 1, 525600, q.minutes)) {
                error = "--minutes wants a whole number of minutes from 1 to 525600 (a year), not \"" +
                        shown(v) + "\"";
                return false;
            } else if (a == "--days" && !wholeNumber(v, 1, 36500, q.days)) {
                error = "--days wants a whole number of days from 1 to 36500, not \"" + shown(v) + "\"";
                return false;
            }
        } else if (a == "--forever") {
            q.forever = true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + shown(a);
            return false;
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) {
        error = "no command";
        return false;
    }
    q.command = words[0];
    const bool sanction =
        q.command == "mute" || q.command == "kick" || q.command == "ban" || q.command == "unban";
    const bool named = sanction || q.command == "show";
    if (!named && q.command != "list-reports" && q.command != "drain") {
        error = "unknown command " + shown(q.command);
        return false;
    }
    // Named commands take exactly one name word and list-reports and drain take none: "mute bob
    // extra" has three words and fails.
    if (words.size() != (named ? 2u : 1u)) {
        error = named ? q.command + " wants one player's name" : q.command + " takes no name";
        return false;
    }
    if (named) {
        q.name = words[1];
        if (!validLoginName(q.name)) {
            error = "\"" + shown(q.name) + "\" is not a login name";
            return false;
        }
    }
    // Options are matched to the command only after the whole line is read, so their order on the
    // line does not matter.
    if (!q.instance.empty() && q.command != "drain") {
        error = "--instance is for drain only";
        return false;
    }
    if (q.minutes && q.command != "mute") {
        error = "--minutes is for mute only";
        return false;
    }
    if ((q.days || q.forever) && q.command != "ban") {
        error = "--days and --forever are for ban only";
        return false;
    }
    // For show, list-reports and drain, an unneeded --reason is an error rather than ignored.
    if (reasonGiven && !sanction) {
        error = "--reason is for mute, kick, ban and unban";
        return false;
    }
    if (q.command == "mute" && !q.minutes) {
        error = "mute wants --minutes N";
        return false;
    }
    if (q.command == "ban" && q.days && q.forever) {
        error = "ban wants --days N or --forever, not both";
        return false;
    }
    if (q.command == "ban" && !q.days && !q.forever) {
        error = "ban wants --days N or --forever";
        return false;
    }
    if ((q.command == "mute" || q.command == "ban") && !reasonGiven) {
        error = q.command + " wants --reason TEXT";
        return false;
    }
    // Checked only when --reason was given, so kick and unban without it keep an empty reason for
    // store to fill in.
    if (reasonGiven && !plainText(q.reason, maxReason)) {
        error = "a reason is 1-200 bytes of text without control characters";
        return false;
    }
    // Without --author, the first non-empty SUDO_USER, USER or LOGNAME names the operator,
    // SUDO_USER first so a sudo run records the calling user; "operator" is the last resort.
    if (q.author.empty()) {
        for (const char* var : {"SUDO_USER", "USER", "LOGNAME"})
            if (const char* v = std::getenv(var); v && *v) {
                q.author = v;
                break;
            }
        if (q.author.empty())
            q.author = "operator";
    }
    // Checked even when the name came from the environment.
    if (!plainText(q.author, 64)) {
        error = "--author is 1-64 bytes of text without control characters";
        return false;
    }
    std::string host;
    int port = 0;
    // Parsed here as well so that a bad bus URL fails before any database write; the host and port
    // are discarded.
    if (!q.bus.empty() && !RedisBus::parseUrl(q.bus, host, port)) {
        error = "the bus is redis://HOST:PORT, not " + shown(q.bus);
        return false;
    }
    // Catches a --db given as an empty value.
    if (q.db.empty()) {
        error = "--db is empty";
        return false;
    }
    return true;
}

int adminCommand(int argc, const char* const* argv) {
    // --help or -h anywhere wins over every other word, even invalid ones, and exits 0 before any
    // parsing.
    for (int i = 0; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    AdminRequest q;
    std::string error;
    if (!parseAdminArgs(argc, argv, q, error)) {
        std::fprintf(stderr, "zelvikfootball-server admin: %s\n%s", error.c_str(), usage);
        return 2;
    }
    // An SQLite file that is not there is a mistake here, not a new database.
    if (!isDatabaseUrl(q.db) && !exists(q.db)) {
        std::fprintf(stderr, "zelvikfootball-server admin: there is no database %s\n", q.db.c_str());
        return 2;
    }
    StoreOptions options;
    options.passwordFile = q.passwordFile;
    // One connection is enough for a single command; the password file matters only to PostgreSQL.
    options.connections = 1;
    std::unique_ptr<AccountStore> accounts = openAccountStore(q.db, options, error);
    if (!accounts) {
        std::fprintf(stderr, "zelvikfootball-server admin: database %s: %s\n", describeDatabase(q.db).c_str(),
                     error.c_str());
        return 1;
    }
    // drain and list-reports need no account lookup.
    if (q.command == "drain")
        return drain(*accounts, q);
    if (q.command == "list-reports") {
        std::vector<Report> reports;
        if (!accounts->reports(0, reports)) {
            std::fprintf(stderr, "zelvikfootball-server admin: cannot read the reports\n");
            return 1;
        }
        std::printf("reports, newest first:\n");
        printReports(reports);
        return 0;
    }
    Account account;
    // A missing account exits 2 like a usage error because nothing changed; a failed read exits 1.
    switch (accounts->find(q.name, account)) {
    case AccountStore::Lookup::Found:
        break;
    case AccountStore::Lookup::Missing:
        std::fprintf(stderr, "zelvikfootball-server admin: there is no account named %s; nothing changed\n",
                     q.name.c_str());
        return 2;
    case AccountStore::Lookup::Failed:
        std::fprintf(stderr, "zelvikfootball-server admin: cannot read the account %s\n", q.name.c_str());
        return 1;
    }
    return q.command == "show" ? show(*accounts, account) : store(*accounts, q, account);
}
