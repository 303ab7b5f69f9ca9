// Match records: what the writer puts down the reader gets back exactly; a
// file cut anywhere reads up to its last whole entry; a changed byte, another
// format or a foreign file is refused with a reason.
#include "record/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string tempPath(const std::string& name) {
    return "/tmp/unit_record_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

record::PieceState piece(double base) {
    record::PieceState s;
    s.x = base + 0.1;
    s.y = base + 0.2;
    s.vx = -base;
    s.vy = 1.0 / 3.0;
    s.spin = base * 1e-300;
    s.angle = -0.0;
    s.anchorTime = base / 7;
    s.anchorX = s.x;
    s.anchorY = s.y;
    s.anchorAngle = 3.14159;
    s.group = static_cast<int32_t>(base) % 3;
    return s;
}

// A small match: header, two kicks, a cast, a keyframe, a goal, a second keyframe, the end.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        header.formHash.fill(7);
        header.arrangementHash.fill(9);
        header.startMs = 1790000000123ull;
        header.restitution = 0.75;
        header.hostName = "ann";
        header.guestName = "bob";
        for (uint32_t i = 0; i < 10; ++i)
            header.pieces.push_back(record::StartPiece{i, 10.0 * i + 0.5, 1e-9 * i});
        for (int i = 0; i < 11; ++i)
            frame.push_back(piece(i));
        path = tempPath("match.zfr");
        record::Writer w;
        std::string error;
        ASSERT_TRUE(w.open(path, header, error)) << error;
        w.kick(0.5, 1, 100.25, -3.0);
        w.kick(1.0000000000000002, 6, -0.1, 450);
        w.cast(2.5, 2, 1, 3, 7, 10);
        w.keyframe(5.0, frame);
        w.goal(6.25, 2, 0, 1);
        w.keyframe(10.0, frame);
        w.end(12.5, 2, "forfeit", 0, 1);
        bytes = bytesOf(path);
    }
    void TearDown() override { ::unlink(path.c_str()); }

    record::Header header;
    std::vector<record::PieceState> frame;
    std::string path;
    std::vector<uint8_t> bytes;
};

TEST_F(Records, WhatIsWrittenIsReadBackExactly) {
    record::Record r;
    std::string error;
    ASSERT_TRUE(record::readFile(path, r, error)) << error;
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.indexed);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.header.physicsVersion, record::kPhysicsVersion);
    EXPECT_EQ(r.header.formHash, header.formHash);
    EXPECT_EQ(r.header.arrangementHash, header.arrangementHash);
    EXPECT_EQ(r.header.startMs, header.startMs);
    EXPECT_EQ(r.header.restitution, 0.75);
    EXPECT_EQ(r.header.hostName, "ann");
    EXPECT_EQ(r.header.guestName, "bob");
    ASSERT_EQ(r.header.pieces.size(), 10u);
    EXPECT_EQ(r.header.pieces[9].y, header.pieces[9].y);
    ASSERT_EQ(r.entries.size(), 7u);
    const record::EntryType types[] = {record::kick, record::kick,     record::cast, record::keyframe,
                                       record::goal, record::keyframe, record::end};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(r.entries[i].type, types[i]) << i;
    EXPECT_EQ(r.entries[1].time, 1.0000000000000002);
    EXPECT_EQ(r.entries[1].piece, 6u);
    EXPECT_EQ(r.entries[1].vy, 450.0);
    const record::Entry& c = r.entries[2];
    EXPECT_EQ(c.time, 2.5);
    EXPECT_EQ(c.side, 2u);
    EXPECT_EQ(c.spell, 1u);
    EXPECT_EQ(c.level, 3u);
    EXPECT_EQ(c.caster, 7u);
    EXPECT_EQ(c.piece, 10u);
    EXPECT_EQ(r.entries[4].side, 2u);
    EXPECT_EQ(r.entries[4].guestScore, 1u);
    EXPECT_EQ(r.entries[3].hash, record::hashPieces(frame));
    EXPECT_EQ(record::largestDifference(r.entries[5].pieces, frame), 0.0);
    EXPECT_EQ(record::encodePieces(r.entries[5].pieces), record::encodePieces(frame))
        << "every bit, -0 and tiny numbers too";
    EXPECT_EQ(r.entries[6].reason, 2u);
    EXPECT_EQ(r.entries[6].reasonText, "forfeit");
}

// The field and formation names come back; a header from before they were
// kept (it ends after the start pieces) still reads, as the default ones; a
// name that would be a path makes the header bad.
TEST(RecordHeaders, FieldAndFormationNamesAndOlderHeaders) {
    const std::string path = tempPath("names.zfr");
    auto written = [&](const std::string& field, const std::string& formation) {
        record::Header h;
        h.hostName = "ann";
        h.guestName = "bob";
        h.fieldName = field;
        h.formationName = formation;
        {
            record::Writer w;
            std::string error;
            EXPECT_TRUE(w.open(path, h, error)) << error;
        }
        return bytesOf(path);
    };
    record::Record r;
    std::string error;
    std::vector<uint8_t> b = written("wide", "attack");
    ASSERT_TRUE(record::parse(b.data(), b.size(), r, error)) << error;
    EXPECT_EQ(r.header.fieldName, "wide");
    EXPECT_EQ(r.header.formationName, "attack");

    // The older header: without the two empty names (2 + 2 bytes), resealed.
    b = written("", "");
    ASSERT_GE(b.size(), 16u);
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= uint32_t(b[12 + static_cast<size_t>(i)]) << (8 * i);
    ASSERT_EQ(size, b.size()) << "a header and nothing else";
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(size - 8),
            b.begin() + static_cast<std::ptrdiff_t>(size - 4));
    size -= 4;
    for (int i = 0; i < 4; ++i)
        b[12 + static_cast<size_t>(i)] = uint8_t(size >> (8 * i));
    const uint32_t crc = record::crc32(b.data(), size - 4);
    for (int i = 0; i < 4; ++i)
        b[size - 4 + static_cast<size_t>(i)] = uint8_t(crc >> (8 * i));
    r = record::Record();
    ASSERT_TRUE(record::parse(b.data(), b.size(), r, error)) << error;
    EXPECT_EQ(r.header.fieldName, "");
    EXPECT_EQ(r.header.formationName, "");
    EXPECT_EQ(r.header.guestName, "bob");

    for (const char* bad : {"../x", "a/b", "wide.form"}) {
        b = written(bad, "attack");
        EXPECT_FALSE(record::parse(b.data(), b.size(), r, error)) << bad;
        EXPECT_NE(error.find("field or formation name"), std::string::npos) << error;
    }
    ::unlink(path.c_str());
}

// A crash while writing: whatever the cut, the entries before it come back.
TEST_F(Records, AFileCutAnywhereReadsUpToItsLastWholeEntry) {
    record::Record whole;
    std::string error;
    ASSERT_TRUE(record::parse(bytes.data(), bytes.size(), whole, error)) << error;
    // Where each entry ends: where the next begins; the end entry where the
    // index begins (the trailer holds its offset).
    std::vector<uint64_t> ends;
    for (size_t i = 1; i < whole.entries.size(); ++i)
        ends.push_back(whole.entries[i].offset);
    uint64_t indexAt = 0;
    for (int i = 0; i < 8; ++i)
        indexAt |= uint64_t(bytes[bytes.size() - 16 + static_cast<size_t>(i)]) << (8 * i);
    ends.push_back(indexAt);
    const size_t headerSize = whole.entries[0].offset;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        record::Record r;
        bool ok = record::parse(bytes.data(), cut, r, error);
        if (cut < headerSize) {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        size_t expected = 0;
        for (uint64_t e : ends)
            expected += e <= cut;
        EXPECT_EQ(r.entries.size(), expected);
        EXPECT_EQ(r.truncated, cut != headerSize && std::find(ends.begin(), ends.end(), cut) == ends.end());
        EXPECT_FALSE(r.indexed);
        EXPECT_EQ(r.ended, expected == whole.entries.size());
    }
}

// A record whose writer died mid-match is taken up again and given its end:
// wherever the file was cut, it reads whole afterwards with every whole entry kept.
TEST_F(Records, AResumedRecordIsWholeAgainWhereverItWasCut) {
    record::Record whole;
    std::string error;
    ASSERT_TRUE(record::parse(bytes.data(), bytes.size(), whole, error)) << error;
    const std::string cutPath = tempPath("cut.zfr");
    for (size_t cut = whole.entries[0].offset; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        {
            std::ofstream out(cutPath, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(cut));
        }
        record::Record before;
        ASSERT_TRUE(record::readFile(cutPath, before, error)) << error;
        record::Writer w;
        ASSERT_TRUE(w.resume(cutPath, before, error)) << error;
        if (before.ended)
            w.closeWithIndex();
        else
            w.end(20.0, 5, "shutdown", 0, 1);
        record::Record after;
        ASSERT_TRUE(record::readFile(cutPath, after, error)) << error;
        EXPECT_TRUE(after.ended && after.indexed && !after.truncated);
        ASSERT_EQ(after.entries.size(), before.entries.size() + (before.ended ? 0 : 1));
        for (size_t i = 0; i < before.entries.size(); ++i)
            EXPECT_EQ(after.entries[i].offset, before.entries[i].offset);
        EXPECT_EQ(after.entries.back().reasonText, before.ended ? "forfeit" : "shutdown");
    }
    ::unlink(cutPath.c_str());
}

// The entries of the fixture's match, one call each, in order.
void writeEntry(record::Writer& w, size_t i, const std::vector<record::PieceState>& frame) {
    switch (i) {
    case 0:
        return w.kick(0.5, 1, 100.25, -3.0);
    case 1:
        return w.kick(1.0000000000000002, 6, -0.1, 450);
    case 2:
        return w.cast(2.5, 2, 1, 3, 7, 10);
    case 3:
        return w.keyframe(5.0, frame);
    case 4:
        return w.goal(6.25, 2, 0, 1);
    case 5:
        return w.keyframe(10.0, frame);
    default:
        return w.end(12.5, 2, "forfeit", 0, 1);
    }
}

// Batched, the entries of a turn reach the file together at its flush and
// not before; the file grows by whole entries, and ends byte for byte as the
// one written entry by entry, however the entries fall into turns.
TEST_F(Records, ABatchedRecordIsTheSameFileWrittenATurnAtATime) {
    record::Record whole;
    std::string error;
    ASSERT_TRUE(record::parse(bytes.data(), bytes.size(), whole, error)) << error;
    // Where the file stands after entry i: where entry i + 1 begins.
    std::vector<size_t> after;
    for (size_t i = 1; i < whole.entries.size(); ++i)
        after.push_back(whole.entries[i].offset);
    const std::string batchedPath = tempPath("batched.zfr");
    // The last entry of each turn but the end (which writes itself out).
    const std::vector<std::vector<size_t>> turnings = {{0, 1, 2, 3, 4, 5}, {1, 4}, {5}, {}};
    for (const auto& turnEnds : turnings) {
        SCOPED_TRACE(::testing::PrintToString(turnEnds));
        record::Writer w;
        ASSERT_TRUE(w.open(batchedPath, header, error)) << error;
        w.setBatched(true);
        size_t inFile = whole.entries[0].offset; // the header goes at once
        for (size_t i = 0; i < 7; ++i) {
            writeEntry(w, i, frame);
            if (i == 6)
                break;
            EXPECT_EQ(bytesOf(batchedPath).size(), inFile) << "entry " << i << " before the turn's end";
            if (std::find(turnEnds.begin(), turnEnds.end(), i) != turnEnds.end()) {
                w.flush();
                inFile = after[i];
                const std::vector<uint8_t> now = bytesOf(batchedPath);
                ASSERT_EQ(now.size(), inFile) << "after the turn ending with entry " << i;
                EXPECT_TRUE(std::equal(now.begin(), now.end(), bytes.begin()));
            }
        }
        EXPECT_EQ(bytesOf(batchedPath), bytes);
    }
    ::unlink(batchedPath.c_str());
}

// A server killed mid-turn loses that turn's entries and no more: the file
// reads up to the last flushed turn, whole, and is taken up and ended as the
// orphan recovery does. One dropped without its end (a shutdown) keeps all.
TEST_F(Records, AKilledBatchedWriterLeavesTheTurnsBeforeAndCanBeEnded) {
    const std::string killedPath = tempPath("killed.zfr");
    std::string error;
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "dropped");
        ::unlink(killedPath.c_str());
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                record::Writer w;
                std::string e;
                if (!w.open(killedPath, header, e))
                    ::_exit(1);
                w.setBatched(true);
                for (size_t i = 0; i < 3; ++i)
                    writeEntry(w, i, frame);
                w.flush();
                writeEntry(w, 3, frame);
                writeEntry(w, 4, frame);
                if (killed)
                    ::_exit(0); // as SIGKILL: no destructor runs
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        record::Record left;
        ASSERT_TRUE(record::readFile(killedPath, left, error)) << error;
        EXPECT_FALSE(left.truncated);
        EXPECT_FALSE(left.ended);
        ASSERT_EQ(left.entries.size(), killed ? 3u : 5u);
        const size_t kept = left.entries.size();
        const std::vector<uint8_t> now = bytesOf(killedPath);
        EXPECT_TRUE(std::equal(now.begin(), now.end(), bytes.begin()));
        record::Writer again;
        ASSERT_TRUE(again.resume(killedPath, left, error)) << error;
        again.end(20.0, 5, "shutdown", 0, 1);
        record::Record ended;
        ASSERT_TRUE(record::readFile(killedPath, ended, error)) << error;
        EXPECT_TRUE(ended.ended && ended.indexed && !ended.truncated);
        EXPECT_EQ(ended.entries.size(), kept + 1);
    }
    ::unlink(killedPath.c_str());
}

TEST_F(Records, ARecordBeingWrittenIsNotTakenUp) {
    const std::string live = tempPath("live.zfr");
    record::Writer writing;
    std::string error;
    ASSERT_TRUE(writing.open(live, header, error)) << error;
    writing.kick(0.5, 1, 1.0, 2.0);
    record::Record read;
    ASSERT_TRUE(record::readFile(live, read, error)) << error;
    record::Writer other;
    EXPECT_FALSE(other.resume(live, read, error));
    EXPECT_NE(error.find("is being written"), std::string::npos) << error;
    writing.end(1.0, 1, "time", 0, 0);
    ::unlink(live.c_str());
}

// Puts a double at `at` bytes into the entry at `entry` and makes its checksum good again.
void resealed(std::vector<uint8_t>& b, size_t entry, size_t at, double v) {
    std::memcpy(b.data() + entry + at, &v, 8); // little endian on the machines this runs on
    uint32_t len = 0;
    std::memcpy(&len, b.data() + entry, 4);
    uint32_t crc = record::crc32(b.data() + entry + 4, len);
    std::memcpy(b.data() + entry + 4 + len, &crc, 4);
}

TEST_F(Records, ForeignCorruptAndUnknownFilesAreRefusedWithAReason) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* reason;
    };
    const size_t firstEntry = [&] {
        record::Record r;
        std::string e;
        record::parse(bytes.data(), bytes.size(), r, e);
        return static_cast<size_t>(r.entries[0].offset);
    }();
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "not a ZelvikFootball match record"},
        {"a text file",
         [](std::vector<uint8_t>& b) {
             b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
         },
         "not a ZelvikFootball"},
        {"format 2", [](std::vector<uint8_t>& b) { b[8] = 2; },
         "record format version 2, this program reads version 1"},
        {"a header byte", [](std::vector<uint8_t>& b) { b[30] ^= 1; }, "header is corrupt"},
        {"header size past the end", [](std::vector<uint8_t>& b) { b[15] = 0x7f; }, "header is cut short"},
        {"a kick byte", [&](std::vector<uint8_t>& b) { b[firstEntry + 6] ^= 0x10; },
         "entry checksum does not match at byte"},
        {"a huge length", [&](std::vector<uint8_t>& b) { b[firstEntry + 3] = 0xff; }, "bad entry length"},
        {"bytes after the trailer", [](std::vector<uint8_t>& b) { b.push_back(0); }, "bad trailer"},
        {"a kick a year in", [&](std::vector<uint8_t>& b) { resealed(b, firstEntry, 5, 365.0 * 86400.0); },
         "bad time"},
        {"a kick at NaN", [&](std::vector<uint8_t>& b) { resealed(b, firstEntry, 5, std::nan("")); },
         "bad time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = bytes;
        c.change(b);
        record::Record r;
        std::string error;
        EXPECT_FALSE(record::parse(b.data(), b.size(), r, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    record::Record r;
    std::string error;
    EXPECT_FALSE(record::readFile(tempPath("absent.zfr"), r, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// A keyframe changed and resealed passes its checksum but not its hash; a
// reader without libsodium (the WebAssembly match core) takes it unchecked.
TEST_F(Records, AKeyframeIsCheckedByItsHashUnlessTheReaderHasNone) {
    record::Record r;
    std::string error;
    ASSERT_TRUE(record::parse(bytes.data(), bytes.size(), r, error)) << error;
    ASSERT_EQ(r.entries[3].type, record::keyframe);
    std::vector<uint8_t> b = bytes;
    // Length and type (5 bytes), then the time and the piece count: the first piece's x.
    resealed(b, static_cast<size_t>(r.entries[3].offset), 5 + 8 + 4, 123.5);
    EXPECT_FALSE(record::parse(b.data(), b.size(), r, error));
    EXPECT_NE(error.find("keyframe does not match its hash"), std::string::npos) << error;
    ASSERT_TRUE(record::parse(b.data(), b.size(), r, error, nullptr)) << error;
    EXPECT_EQ(r.entries[3].pieces[0].x, 123.5);
    EXPECT_EQ(r.entries.size(), 7u);
}

TEST(RecordChecksums, Crc32OfTheCheckString) {
    const char* s = "123456789";
    EXPECT_EQ(record::crc32(reinterpret_cast<const uint8_t*>(s), 9), 0xCBF43926u);
}

// The sum takes eight bytes a step: every length and start, against the sum
// worked out a bit at a time.
TEST(RecordChecksums, Crc32OfEveryLengthAndStartAsBitByBit) {
    auto bitwise = [](const uint8_t* d, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= d[i];
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<uint8_t> bytes(80);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t start = 0; start < 8; ++start)
        for (size_t n = 0; start + n <= bytes.size(); ++n)
            ASSERT_EQ(record::crc32(bytes.data() + start, n), bitwise(bytes.data() + start, n))
                << n << " bytes from " << start;
}

} // namespace
