// docs/protocol.md against the protocol table: every extension message is
// written down once, with the table's number, name and direction, under the
// heading of the extension it belongs to; and the server's admission columns
// agree with who sends each message.
#include "net/extensions.h"
#include "net/opcodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

struct DocRow {
    uint32_t value;
    std::string heading, direction;
};

// The opcode rows of the document by name; a name written twice is an error.
std::map<std::string, DocRow> readDoc(std::string& error) {
    std::ifstream in("docs/protocol.md");
    if (!in) {
        error = "cannot read docs/protocol.md";
        return {};
    }
    const std::regex row(R"(^\| (\d+) \| `(\w+)` \| ([^|]+?) \|)");
    std::map<std::string, DocRow> out;
    std::string line, heading;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            heading = line.substr(3);
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        if (out.count(m[2]))
            error += "twice in the document: " + m[2].str() + "\n";
        out[m[2]] = DocRow{static_cast<uint32_t>(std::stoul(m[1])), heading, m[3]};
    }
    return out;
}

// The heading an extension's messages stand under: "name version".
std::string headingOf(uint32_t bit) {
    for (const KnownExtension& e : knownExtensions)
        if (e.bit == bit)
            return std::string(e.name) + " " + std::to_string(e.version);
    return "";
}

} // namespace

TEST(ProtocolDoc, EveryExtensionMessageIsWrittenDownAsTheTableHasIt) {
    std::string error;
    const std::map<std::string, DocRow> doc = readDoc(error);
    ASSERT_FALSE(doc.empty()) << error;
    EXPECT_EQ(error, "");
    size_t documented = 0;
    for (uint32_t value = FIRST_EXTENSION_OPCODE; value < OPCODE_LIMIT; ++value) {
        const OpcodeInfo* info = opcodeInfo(value);
        if (!info)
            continue;
        SCOPED_TRACE(info->name);
        auto it = doc.find(info->name);
        ASSERT_NE(it, doc.end()) << "not in docs/protocol.md";
        ++documented;
        EXPECT_EQ(it->second.value, value);
        const bool toServer = info->sender == Sender::ToServer || info->sender == Sender::FromHost;
        EXPECT_EQ(it->second.direction, toServer ? "client → server" : "server → client");
        if (info->extension != 0) {
            EXPECT_EQ(it->second.heading, headingOf(info->extension));
        } else {
            for (const KnownExtension& e : knownExtensions)
                EXPECT_NE(it->second.heading, headingOf(e.bit)) << "of no extension in the table";
        }
    }
    // Nothing in the document that the table lacks.
    for (const auto& [name, row] : doc) {
        const OpcodeInfo* info = opcodeInfo(row.value);
        EXPECT_TRUE(info && name == info->name) << name << " " << row.value << " is not in the table";
    }
    EXPECT_EQ(documented, doc.size());
}

TEST(ProtocolTable, AdmissionColumnsAgreeWithTheSender) {
    for (uint32_t value = 0; value < OPCODE_LIMIT; ++value) {
        const OpcodeInfo* info = opcodeInfo(value);
        if (!info)
            continue;
        SCOPED_TRACE(info->name);
        const bool toServer = info->sender == Sender::ToServer || info->sender == Sender::FromHost;
        // The server takes what players send and nothing else.
        EXPECT_EQ(info->admit != Admit::Never, toServer);
        // A gate needs an extension to check.
        if (info->gate == Gate::Taken) {
            EXPECT_NE(info->extension, 0u);
        }
        // What goes to a match comes from a logged-in player.
        if (info->inMatch != InMatch::Lobby) {
            EXPECT_EQ(info->admit, Admit::Players);
        }
        // Only the host reports its run, and every report belongs to a match.
        if (info->sender == Sender::FromHost) {
            EXPECT_EQ(info->inMatch, InMatch::Play);
        }
    }
}
