/*
 * Turns the bot's command line into a BotOptions and holds its help text. parseBotArgs walks the
 * arguments once, matching each flag and taking its value from the next argument, then checks the
 * rules that tie options together only after the loop, so their order on the command line does not
 * matter. The small parsers in the anonymous namespace split the colon forms of --kick, --cast and
 * --mine and read every number through number(), which accepts a value only when the whole text is
 * a finite number. Casts and mines are kept sorted by time as they are added, while kicks and
 * drops keep the order they were given in.
 */
#include "botargs.h"

#include "net/messages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Null or empty text fails at once, and out is written only on success, so a caller's default
// survives a bad value.
bool number(const char* text, double& out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtod sets errno only on failure, so it is cleared first; a leftover ERANGE from an earlier
    // call would otherwise refuse a good number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // The whole text must be consumed, so "12abc" or "1.5 " fail. isfinite refuses "inf" and
    // "nan", which strtod would accept.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Needs exactly four fields split by three colons, e.g. "1.5:3:200:-50" gives t 1.5, piece 3,
// velocity (200, -50). The velocity is read as any finite number here.
bool parseKick(const std::string& text, BotKick& k) {
    std::string parts[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = text.find(':', start);
        // For the first three fields a colon must follow; for the last none may. "1:2:3" fails at
        // the third field, finding no colon, and "1:2:3:4:5" fails at the fourth, finding one.
        if ((i < 3) != (colon != std::string::npos))
            return false;
        // The last field takes the rest of the text; when its colon search finds none, start
        // becomes npos + 1, which is 0, but the loop ends there and start is not used again.
        parts[i] = text.substr(start, i < 3 ? colon - start : std::string::npos);
        start = colon + 1;
    }
    double index;
    if (!number(parts[0].c_str(), k.t) || !number(parts[1].c_str(), index) ||
        !number(parts[2].c_str(), k.vx) || !number(parts[3].c_str(), k.vy))
        return false;
    // The piece must be a whole number from 0 to 9, so "2.5" or "10" are refused even though they
    // parse as numbers.
    if (k.t < 0 || index != std::floor(index) || index < 0 || index > 9)
        return false;
    k.index = static_cast<int>(index);
    return true;
}

// Needs exactly two colons, e.g. "2.5:Freeze:7" gives t 2.5, spell "Freeze", piece 7. The spell
// name is only checked for 1-32 bytes, not against a list of spells.
bool parseCast(const std::string& text, BotCast& c) {
    const std::size_t a = text.find(':');
    // When there is no first colon, b stays npos, so the single check below refuses it.
    const std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos || text.find(':', b + 1) != std::string::npos)
        return false;
    double index;
    c.spell = text.substr(a + 1, b - a - 1);
    if (!number(text.substr(0, a).c_str(), c.t) || !number(text.substr(b + 1).c_str(), index) ||
        c.spell.empty() || c.spell.size() > 32)
        return false;
    // Unlike a kick, a cast may target piece 10 as well, any of the 11 pieces.
    if (c.t < 0 || index != std::floor(index) || index < 0 || index > 10)
        return false;
    c.index = static_cast<int>(index);
    return true;
}

// Same two-colon shape as a cast, e.g. "3:120:-40" lays a mine at (120, -40) at time 3. Only t is
// bounded here; x and y may be any finite numbers.
bool parseMine(const std::string& text, BotMine& m) {
    const std::size_t a = text.find(':');
    const std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos || text.find(':', b + 1) != std::string::npos)
        return false;
    return number(text.substr(0, a).c_str(), m.t) && number(text.substr(a + 1, b - a - 1).c_str(), m.x) &&
           number(text.substr(b + 1).c_str(), m.y) && m.t >= 0;
}

} // namespace

// Returns a single string literal, so the pointer stays valid for the whole run and the caller
// need not free it.
const char* botUsage() {
    // help2man makes the man page from this text: "Usage:" first, then the
    // description, then one section per heading.
    return "Usage: zelvikfootball-bot --server HOST:PORT --login NAME --password PW [OPTION]...\n"
           "Play ZelvikFootball through a game server without a window.\n"
           "\n"
           "Logs in (the server makes the account on the first login when it allows\n"
           "registration), invites a player or waits for a player's invitation, places\n"
           "the kick-off arrangement, says Ready, plays the match and tells on standard\n"
           "output what happens, one JSON object per line.\n"
           "\n"
           "Options:\n"
           "  --server HOST:PORT  the game server; an IPv6 address goes in brackets ([::1]:9999)\n"
           "  --login NAME        the account's name: 1-24 letters, digits, _, - and .\n"
           "  --password PW       the account's password (1-128 bytes)\n"
           "  --data DIR          the folder with playgrounds/default.form and\n"
           "                      arrangements/default.arr (default: Data, or the installed\n"
           "                      game's when the bot is installed)\n"
           "  --invite NAME       invite NAME as soon as NAME is online; this bot then hosts\n"
           "  --accept NAME       wait for NAME's invitation and accept it\n"
           "  --field NAME        with --invite: play on the field DIR/playgrounds/NAME.form\n"
           "  --formation NAME    with --invite: start from DIR/arrangements/NAME.arr (either\n"
           "                      one alone takes \"default\" for the other; needs the\n"
           "                      server's maps extension, and the guest needs the same files)\n"
           "  --kick T:I:VX:VY    at match time T seconds, kick own piece I (0-9) with the\n"
           "                      velocity (VX, VY) in units per second (500 at most);\n"
           "                      give it once per kick\n"
           "  --cast T:SPELL:I    at match time T seconds, cast SPELL (Fast, Slow, Freeze) on\n"
           "                      piece I (0-10) from the own piece nearest it that may cast\n"
           "                      it; give it once per cast (needs the server's spells)\n"
           "  --mine T:X:Y        at match time T seconds, lay a mine at (X, Y) on the own\n"
           "                      half (needs the server's spells and mines)\n"
           "  --play              kick like a simple computer player, once a second\n"
           "  --states-every S    print the state of all 11 pieces at match times S, 2S, 3S, ...\n"
           "  --grace SECONDS     print a state line this long after its match time, when\n"
           "                      every kick before it has come (default 0.5; give more\n"
           "                      on slow lines)\n"
           "  --until SECONDS     stop at this match time, or after this long without a match\n"
           "  --drop-at T         cut the own line at match time T seconds, or in the set-up\n"
           "                      before Ready when T is \"setup\" (once the bot holds its\n"
           "                      resume token); give it once per cut; with the server's\n"
           "                      resume extension the bot gets back on its own\n"
           "  --watch NAME        spectate NAME's running match (delayed by the server);\n"
           "                      the state lines are those of the players, printed\n"
           "                      once the delayed clock passes them\n"
           "  --save-record FILE  after the match, fetch the server's record of it into\n"
           "                      FILE (records extension)\n"
           "  --room NAME         move to the lobby room NAME (\"Room 2\") right after login\n"
           "                      (rooms extension); a player the bot invites that is not\n"
           "                      in its room is invited by name\n"
           "  --block NAME        block NAME right after login: its chat and invitations no\n"
           "                      longer reach this account (community extension; give it\n"
           "                      once per player)\n"
           "  --unblock NAME      lift a block of NAME (community extension)\n"
           "  --report NAME       report NAME to the moderators with --reason TEXT; the\n"
           "                      server keeps the last 20 chat lines between the two\n"
           "                      (community extension)\n"
           "  --reason TEXT       the reason of --report, 1-200 bytes\n"
           "  --new-password PW   change the account's password from --password to PW\n"
           "                      (community extension)\n"
           "  --delete-account    delete this account, confirmed with --password, after\n"
           "                      the other requests; its name is free, its matches stay as\n"
           "                      \"deleted player\" (community extension)\n"
           "  --no-extensions     take up none of the server's extensions (play as a client\n"
           "                      built only to the game's 42 messages)\n"
           "  -h, --help          show this help and exit\n"
           "\n"
           "Output:\n"
           "Each line is a JSON object whose \"ev\" names what happened: auth, players,\n"
           "chat, invited, accepted, cancel, start, sent (a scripted kick or cast sent),\n"
           "kick and cast (as the server stamped them, with \"at\" the match time they\n"
           "arrived), collision, update, goal, end, disconnect, refused (a kick, cast or\n"
           "Ready the bot could not send, or a cast the server refused), state,\n"
           "until, corrections (before end or until: how many corrections a screen\n"
           "would have blended in, and the largest), drop (the bot cut its\n"
           "line), lost (the line dropped; getting back), reconnected, away and\n"
           "back (the opponent's line), model (this bot runs the match's model from\n"
           "now on, the host's line having dropped), watch (the watched match: its id\n"
           "and players, or why it was refused), clock (as a spectator, once a second: the\n"
           "delayed time t before which every kick is in, at match time \"at\"), record\n"
           "(the record saved, its size), map (the field and formation the server\n"
           "took, or \"refused\" with why they cannot be played; invited and accepted\n"
           "lines name them too), room (the lobby room and the count online in all:\n"
           "{\"ev\":\"room\",\"name\":\"Room 2\",\"online\":412}, or \"refused\" with why a\n"
           "move was refused), elsewhere (a player of another room met through an\n"
           "invitation or a match, with its room), community (the server's answer to\n"
           "--block, --unblock, --report, --new-password or --delete-account:\n"
           "{\"ev\":\"community\","
           "\"request\":\"block\",\"done\":true,\"text\":...}), blocks (the names the\n"
           "account blocks, at login when it blocks anyone and after each change).\n"
           "With the end-reason extension the end line also says why (time,\n"
           "capitulation, left, dropped, shutdown) and the result\n"
           "for this bot (won, lost, draw). A state line gives the 11 pieces brought to\n"
           "exactly match time T,\n"
           "each as x, y, vx, vy in 17 significant digits:\n"
           "{\"ev\":\"state\",\"t\":T,\"pieces\":[[x,y,vx,vy],...]}\n"
           "\n"
           "Exit status:\n"
           "  0  the match ended, or --until was reached\n"
           "  1  the login was refused, the match could not be set up, the server could\n"
           "     not be reached or the connection was lost\n"
           "  2  bad arguments\n"
           "\n"
           "Examples:\n"
           "  zelvikfootball-bot --server 127.0.0.1:9999 --login ann --password secret --invite bob --play "
           "--until 60\n";
}

// Returns false at the first problem with error set; o may then be partly filled. --help returns
// true at once, skipping the remaining arguments and the required-option checks, so the caller
// must look at o.help before using the rest. A repeated single-value option keeps its last value;
// --kick, --cast, --mine, --drop-at, --block and --unblock add one entry each time.
bool parseBotArgs(int argc, const char* const* argv, BotOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value and advances i so the loop does not read it as a
        // flag. Any next argument is taken, so "--login --play" makes the login "--play".
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        } else if (a == "--server") {
            if (!value(v))
                return false;
            const std::string s = v;
            // The last colon splits host from port, so colons inside an IPv6 host stay in it:
            // "[::1]:9999" gives host "[::1]" and port "9999". A colon first (no host) or last (no
            // port) is refused.
            const std::size_t colon = s.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size()) {
                error = "--server wants HOST:PORT, not " + s;
                return false;
            }
            o.host = s.substr(0, colon);
            o.port = s.substr(colon + 1);
            // Brackets are stripped only around a host longer than two characters, so "[::1]"
            // becomes "::1" while "[]" is left as it is.
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
                o.host = o.host.substr(1, o.host.size() - 2);
            double port;
            // o.port stays a string, but must read as a whole number from 1 to 65535, so "0",
            // "80.5" and "70000" are refused.
            if (!number(o.port.c_str(), port) || port < 1 || port > 65535 || port != std::floor(port)) {
                error = "--server: bad port " + o.port;
                return false;
            }
        } else if (a == "--login") {
            if (!value(v))
                return false;
            o.login = v;
        } else if (a == "--password") {
            if (!value(v))
                return false;
            o.password = v;
        } else if (a == "--data") {
            if (!value(v))
                return false;
            o.data = v;
            if (o.data.empty()) {
                error = "--data wants a folder";
                return false;
            }
        } else if (a == "--invite") {
            if (!value(v))
                return false;
            o.invite = v;
        } else if (a == "--field" || a == "--formation") {
            if (!value(v))
                return false;
            if (!validMapName(v)) {
                error = a + " wants a name of 1 to 32 letters, digits, '-' or '_' (no path), not " + v;
                return false;
            }
            (a == "--field" ? o.field : o.formation) = v;
        } else if (a == "--accept") {
            if (!value(v))
                return false;
            o.accept = v;
        } else if (a == "--kick") {
            if (!value(v))
                return false;
            BotKick k;
            if (!parseKick(v, k)) {
                error = std::string("--kick wants T:I:VX:VY with T >= 0 and I a piece 0-9, not ") + v;
                return false;
            }
            // Kicks are appended in the order given and not sorted, unlike casts and mines.
            o.kicks.push_back(k);
        } else if (a == "--cast") {
            if (!value(v))
                return false;
            BotCast c;
            if (!parseCast(v, c)) {
                error =
                    std::string("--cast wants T:SPELL:I with T >= 0, a spell name and I a piece 0-10, not ") +
                    v;
                return false;
            }
            o.casts.push_back(c);
            // Sorting after each push keeps the list ordered by time; being stable, casts at the
            // same time keep their command-line order.
            std::stable_sort(o.casts.begin(), o.casts.end(),
                             [](const BotCast& x, const BotCast& y) { return x.t < y.t; });
        } else if (a == "--mine") {
            if (!value(v))
                return false;
            BotMine m;
            if (!parseMine(v, m)) {
                error = std::string("--mine wants T:X:Y with T >= 0 and X, Y a point of the table, not ") + v;
                return false;
            }
            o.mines.push_back(m);
            std::stable_sort(o.mines.begin(), o.mines.end(),
                             [](const BotMine& x, const BotMine& y) { return x.t < y.t; });
        } else if (a == "--play") {
            o.play = true;
        } else if (a == "--states-every") {
            if (!value(v))
                return false;
            // Zero and negative intervals are refused; number() has already refused NaN and
            // infinities.
            if (!number(v, o.statesEvery) || !(o.statesEvery > 0)) {
                error = std::string("--states-every wants a positive number of seconds, not ") + v;
                return false;
            }
        } else if (a == "--grace") {
            if (!value(v))
                return false;
            // Both bounds are inclusive, so 0 and 60 are accepted.
            if (!number(v, o.grace) || o.grace < 0 || o.grace > 60) {
                error = std::string("--grace wants a number of seconds from 0 to 60, not ") + v;
                return false;
            }
        } else if (a == "--until") {
            if (!value(v))
                return false;
            if (!number(v, o.until) || !(o.until > 0)) {
                error = std::string("--until wants a positive number of seconds, not ") + v;
                return false;
            }
        } else if (a == "--drop-at") {
            if (!value(v))
                return false;
            BotDrop d;
            // Only the exact word "setup" marks a cut in the set-up; d.t then keeps its default.
            if (std::string(v) == "setup")
                d.setUp = true;
            else if (!number(v, d.t) || d.t < 0) {
                error = std::string("--drop-at wants a match time >= 0 or \"setup\", not ") + v;
                return false;
            }
            // Drops keep the order they were given in.
            o.drops.push_back(d);
        } else if (a == "--watch") {
            if (!value(v))
                return false;
            o.watch = v;
        } else if (a == "--save-record") {
            if (!value(v))
                return false;
            o.saveRecord = v;
            if (o.saveRecord.empty()) {
                error = "--save-record wants a file";
                return false;
            }
        } else if (a == "--room") {
            if (!value(v))
                return false;
            o.room = v;
            if (!validRoomName(o.room)) {
                error =
                    std::string(
                        "--room wants a room name of 1-32 printable characters, such as \"Room 2\", not \"") +
                    v + "\"";
                return false;
            }
        } else if (a == "--block" || a == "--unblock" || a == "--report") {
            if (!value(v))
                return false;
            // Only the length of the name, 1-24 bytes, is checked here. --report keeps just the
            // last name given, while --block and --unblock collect every one.
            if (std::string(v).empty() || std::string(v).size() > 24) {
                error = a + " wants a login name";
                return false;
            }
            if (a == "--report")
                o.report = v;
            else
                (a == "--block" ? o.block : o.unblock).push_back(v);
        } else if (a == "--reason") {
            if (!value(v))
                return false;
            o.reason = v;
            // The reason is bounded in bytes, not characters, so 200 multi-byte characters may
            // exceed it.
            if (o.reason.empty() || o.reason.size() > 200) {
                error = "--reason wants 1-200 bytes";
                return false;
            }
        } else if (a == "--new-password") {
            if (!value(v))
                return false;
            o.newPassword = v;
            if (o.newPassword.empty() || o.newPassword.size() > 128) {
                error = "--new-password wants 1-128 bytes";
                return false;
            }
        } else if (a == "--delete-account") {
            o.deleteAccount = true;
        } else if (a == "--no-extensions") {
            o.extensions = false;
        } else {
            error = "unknown argument " + a;
            return false;
        }
    }
    // The checks after the loop run in this order, and only the first one that fails is reported.
    if (o.host.empty() || o.login.empty() || o.password.empty()) {
        error = "--server, --login and --password are required";
        return false;
    }
    if (!o.invite.empty() && !o.accept.empty()) {
        error = "--invite and --accept exclude each other";
        return false;
    }
    // This runs before the defaults are filled in below, so it sees only what was typed; after
    // that step field and formation are both set or both empty.
    if ((!o.field.empty() || !o.formation.empty()) && o.invite.empty()) {
        error = "--field and --formation are the inviting bot's choice: they need --invite";
        return false;
    }
    // One choice alone takes "default" for the other, e.g. "--invite bob --field big" leaves
    // formation "default".
    if (!o.field.empty() || !o.formation.empty()) {
        if (o.field.empty())
            o.field = "default";
        if (o.formation.empty())
            o.formation = "default";
    }
    // The room is checked against --no-extensions here, after the loop, so the two flags clash in
    // either order.
    if (!o.room.empty() && !o.extensions) {
        error = "--room needs the server's rooms extension: it excludes --no-extensions";
        return false;
    }
    // Both must be given or neither: a reason without --report is refused as much as a report
    // without a reason.
    if (o.report.empty() != o.reason.empty()) {
        error = "--report and --reason go together";
        return false;
    }
    // The deletion flag counts too, since it also goes through the community extension.
    if ((!o.block.empty() || !o.unblock.empty() || !o.report.empty() || !o.newPassword.empty() ||
         o.deleteAccount) &&
        !o.extensions) {
        error =
            "--block, --unblock, --report, --new-password and --delete-account need the server's community "
            "extension: they exclude --no-extensions";
        return false;
    }
    // Only --invite, --accept, --kick and --play are checked against --watch here; --cast, --mine
    // and --drop-at are not part of this check.
    if (!o.watch.empty() && (!o.invite.empty() || !o.accept.empty() || !o.kicks.empty() || o.play)) {
        error = "--watch excludes --invite, --accept, --kick and --play";
        return false;
    }
    return true;
}
